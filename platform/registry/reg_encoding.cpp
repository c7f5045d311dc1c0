/*
 * Checks UTF-8 strictly and converts the bytes of a registry file to it. The decoder picks the
 * encoding by the byte order mark: UTF-16LE is assembled into units and converted, anything else
 * must pass the UTF-8 check. On failure the caller gets a reason, with a line number in the UTF-8
 * case.
 */
#include "platform/registry/reg_encoding.h"

#include <algorithm>

#include "platform/win32/text.h"

namespace nubrix::registry {
namespace {

std::size_t LineOfOffset(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The bounds test makes a sequence cut off by the end of the text count as malformed.
bool IsContinuation(std::string_view text, std::size_t pos) {
    return pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at text[pos], 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0xF5 upward would exceed
    // 0x10FFFF, so those lead bytes are refused.
    if (b0 >= 0xC2 && b0 < 0xE0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 < 0xF5) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(text, pos + i)) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 giving 0 where three bytes need at least 0x800, as
    // well as surrogates and values past the Unicode range.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text, std::size_t* badOffset) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = SequenceLength(text, pos);
        if (length == 0) {
            if (badOffset != nullptr) {
                *badOffset = pos;
            }
            return false;
        }
        pos += length;
    }
    return true;
}

bool DecodeRegistryText(std::string_view bytes, std::string* text, std::string* error) {
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
    // Byte 0xFF never occurs in UTF-8, so this test cannot mistake valid UTF-8 text for UTF-16.
    if (bytes.starts_with(kUtf16LeBom)) {
        bytes.remove_prefix(kUtf16LeBom.size());
        if (bytes.size() % 2 != 0) {
            *error = "UTF-16 text of odd length";
            return false;
        }
        std::u16string units(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The low byte comes first: 41 00 gives 0x0041. The unsigned casts keep bytes from
            // 0x80 up from sign-extending into the other half.
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        }
        if (!text::FromUtf16(units, text)) {
            *error = "UTF-16 text with a lone surrogate";
            return false;
        }
        return true;
    }
    if (bytes.starts_with(kUtf8Bom)) {
        bytes.remove_prefix(kUtf8Bom.size());
    }
    // The offset is relative to the text after the mark; the mark holds no newline, so the line
    // number is unaffected.
    std::size_t bad = 0;
    if (!IsValidUtf8(bytes, &bad)) {
        *error = "line " + std::to_string(LineOfOffset(bytes, bad)) + ": invalid UTF-8";
        return false;
    }
    text->assign(bytes);
    return true;
}

}  // namespace nubrix::registry
