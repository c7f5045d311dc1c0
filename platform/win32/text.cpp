/*
 * Converts between UTF-8 and UTF-16 one character at a time. The functions that read UTF-8 share
 * one loop: Decode yields a code point and the number of bytes to step over, and UnitsOf or a
 * surrogate split turns it into UTF-16 units. Decode returns at least 1 and accepts any byte, so
 * these loops end on malformed input too. The opposite direction is strict and gives up at the
 * first unpaired surrogate.
 */
#include "platform/win32/text.h"

namespace nubrix::text {
namespace {

// Decodes one UTF-8 character at s[pos]; returns its byte length (1 for an invalid
// byte, with *codePoint set to U+FFFD).
std::size_t Decode(std::string_view s, std::size_t pos, char32_t* codePoint) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // Checks the bound before reading, so a character cut off by the end of the text counts as
    // invalid instead of being read past the end.
    auto cont = [&](std::size_t i) {
        return pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80;
    };
    // Valid only for an index that cont has already accepted.
    auto at = [&](std::size_t i) { return static_cast<char32_t>(s[pos + i] & 0x3F); };
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form, so
    // they are refused here.
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
        *codePoint = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
        return 2;
    }
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        const char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
        // Refuses values that fit a shorter form and the surrogate range, which would otherwise
        // produce unpaired surrogates in the UTF-16 output.
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            *codePoint = cp;
            return 3;
        }
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        const char32_t cp =
            (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            *codePoint = cp;
            return 4;
        }
    }
    *codePoint = 0xFFFD;
    // Steps over one byte only, so decoding resumes at the very next one: a text ending in E2 82
    // yields two replacement characters.
    return 1;
}

std::size_t UnitsOf(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        pos += Decode(utf8, pos, &cp);
        units += UnitsOf(cp);
    }
    return units;
}

std::size_t PrefixBytesForUnits(std::string_view utf8, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        const std::size_t len = Decode(utf8, pos, &cp);
        // Tests before adding, so a surrogate pair is taken whole or not at all. For "a" followed
        // by U+1F600 and a limit of 2, the second character would make 3 units and the result is 1
        // byte.
        if (units + UnitsOf(cp) > maxUnits) {
            break;
        }
        units += UnitsOf(cp);
        pos += len;
    }
    return pos;
}

void AppendUtf16Le(std::string_view utf8, std::string* out) {
    auto put = [out](char16_t unit) {
        out->push_back(static_cast<char>(unit & 0xFF));
        out->push_back(static_cast<char>(unit >> 8));
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        pos += Decode(utf8, pos, &cp);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
}

std::size_t EncodeUtf16Le(std::string_view utf8, char* out, std::size_t outBytes) {
    std::size_t written = 0;
    auto put = [&](char16_t unit) {
        out[written++] = static_cast<char>(unit & 0xFF);
        out[written++] = static_cast<char>(unit >> 8);
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        pos += Decode(utf8, pos, &cp);
        // The whole character, 2 or 4 bytes, must fit, so the output never ends in half a pair;
        // put itself checks no bound.
        const std::size_t need = UnitsOf(cp) * 2;
        if (written + need > outBytes) {
            break;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return written;
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: no character takes more UTF-16 units than UTF-8 bytes.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        pos += Decode(utf8, pos, &cp);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool FromUtf16(std::u16string_view utf16, std::string* out) {
    out->clear();
    out->reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed at once by a low one. On failure out keeps the
            // characters converted so far.
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) {
                return false;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low half has been consumed with the high one; without this step the next round
            // would reject it as lone.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
        AppendUtf8(unit, out);
    }
    return true;
}

void CopyCut(std::string_view src, std::size_t maxUnits, std::string* dst) {
    dst->assign(src.substr(0, PrefixBytesForUnits(src, maxUnits)));
}

}  // namespace nubrix::text
