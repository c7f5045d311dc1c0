#include <vector>

#include "platform/registry/reg_encoding.h"
#include "platform/registry/reg_format.h"
#include "platform/registry/reg_key.h"
#include "platform/win32/text.h"

namespace nubrix::registry {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Only s is folded, so prefix must be given in folded form already, as the lower-case literals in
// ValueLine are.
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && FoldCase(s.substr(0, prefix.size())) == prefix;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 1 to maxDigits hex digits, nothing else.
bool ParseHexNumber(std::string_view s, std::size_t maxDigits, std::uint32_t* number) {
    // Callers pass at most 8 digits, which is what fits in 32 bits; the shift below would silently
    // drop the top digits of a longer number.
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    *number = 0;
    for (const char c : s) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        *number = (*number << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

class Parser {
public:
    Parser(std::string_view text, std::string_view rootName, RegTreeKey* root)
        : m_rootName(rootName), m_root(root), m_endsWithLineEnd(text.ends_with('\n')) {
        // A final line break ends the last line; it does not begin another one.
        for (std::size_t start = 0; start < text.size() || m_lines.empty();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            m_lines.push_back(line);
            start = end + 1;
        }
    }

    bool Run(std::string* error) {
        if (TrimRight(m_lines[0]) != kRegistryFileHeader) {
            return Fail(1, "the first line is not \"" + std::string(kRegistryFileHeader) + "\"",
                        error);
        }
        for (m_next = 1; m_next < m_lines.size();) {
            const std::size_t lineNumber = m_next + 1;
            const std::string_view line = TrimLeft(m_lines[m_next++]);
            std::string problem;
            if (line.find('\0') != std::string_view::npos) {
                return Fail(lineNumber, "a NUL character", error);
            }
            if (line.empty() || line.front() == ';') {
                continue;
            }
            if (line.front() == '[') {
                problem = Section(line);
            } else if (line.front() == '"' || line.front() == '@') {
                problem = m_key == nullptr ? "a value before the first key" : ValueLine(line);
            } else {
                problem = "neither a key nor a value";
            }
            if (!problem.empty()) {
                return Fail(lineNumber, problem, error);
            }
        }
        // Every writer of the format ends each line, so a file without the last line end
        // was cut short, maybe inside a value that still parses.
        if (!m_endsWithLineEnd) {
            return Fail(m_lines.size(), "the last line has no line end: the file was cut short",
                        error);
        }
        return true;
    }

private:
    bool Fail(std::size_t lineNumber, const std::string& problem, std::string* error) {
        *error = "line " + std::to_string(lineNumber) + ": " + problem;
        // Keys added before the problem are dropped too, so half a file is never used.
        m_root->Clear();
        return false;
    }

    std::string Section(std::string_view line) {
        // The last ']' closes the line, so a key name may contain one: "[R\a]b]" names the key
        // "a]b" under R.
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || !TrimLeft(line.substr(close + 1)).empty()) {
            return "a key line without its closing ']'";
        }
        std::string_view path = line.substr(1, close - 1);
        std::size_t cut = path.find('\\');
        // Without a backslash cut is npos and the whole path is the root name. The loop is then
        // skipped, names stays empty and MakeKey returns the root itself.
        if (FoldCase(path.substr(0, cut)) != FoldCase(m_rootName)) {
            return "a key outside " + m_rootName;
        }
        KeyPath names;
        while (cut != std::string_view::npos) {
            path.remove_prefix(cut + 1);
            cut = path.find('\\');
            const std::string_view name = path.substr(0, cut);
            // Catches a doubled backslash as well as one at the end of the path.
            if (name.empty()) {
                return "an empty key name";
            }
            if (text::Utf16Length(name) > kMaxKeyNameLength) {
                return "a key name longer than " + std::to_string(kMaxKeyNameLength) +
                       " characters";
            }
            // Tested before the name is added, so a path of exactly kMaxKeyDepth names is still
            // accepted.
            if (names.size() == kMaxKeyDepth) {
                return "a key more than " + std::to_string(kMaxKeyDepth) + " levels deep";
            }
            names.emplace_back(name);
        }
        bool added = false;
        // A key that appears in two sections is found again rather than replaced, so the values of
        // both sections are merged. The address stays good while other keys are added, since each
        // key is held by its own unique_ptr.
        m_key = &MakeKey(*m_root, names, &added);
        return {};
    }

    // A quoted text at the start of s; s is left after the closing quote.
    static std::string Quoted(std::string_view* s, std::string* text) {
        text->clear();
        // Starts at 1 to skip the opening quote, which the caller has already seen. For "a\"b"=1
        // the text becomes a"b and s is left at =1.
        for (std::size_t i = 1; i < s->size(); ++i) {
            const char c = (*s)[i];
            if (c == '"') {
                s->remove_prefix(i + 1);
                return {};
            }
            if (c == '\\') {
                if (i + 1 >= s->size() || ((*s)[i + 1] != '\\' && (*s)[i + 1] != '"')) {
                    return "a backslash that escapes neither \\ nor \"";
                }
                // The increment steps over the escaped character, so an escaped quote does not end
                // the text.
                text->push_back((*s)[++i]);
                continue;
            }
            text->push_back(c);
        }
        return "a text without its closing quote";
    }

    // The hex list after "hex:", joined with its continuation lines.
    std::string HexList(std::string_view first, std::vector<std::uint8_t>* bytes) {
        std::string list;
        std::string_view part = TrimRight(first);
        // A trailing backslash means the list goes on. "01,\" followed by "  02" is joined to
        // "01,02", and m_next then points past both lines, so Run does not read the second one as
        // a value.
        while (!part.empty() && part.back() == '\\') {
            list.append(part.substr(0, part.size() - 1));
            if (m_next >= m_lines.size()) {
                return "the file ends inside a continued hex list";
            }
            part = TrimRight(TrimLeft(m_lines[m_next++]));
        }
        list.append(part);
        bytes->clear();
        std::string_view rest = list;
        // An empty list gives no bytes, and a comma at the very end is accepted because nothing
        // remains after it. An empty item in the middle, as in "01,,02", is refused by
        // ParseHexNumber.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view token = TrimRight(TrimLeft(rest.substr(0, comma)));
            std::uint32_t byte = 0;
            if (!ParseHexNumber(token, 2, &byte)) {
                return "\"" + std::string(token) + "\" is not a hex byte";
            }
            bytes->push_back(static_cast<std::uint8_t>(byte));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        return {};
    }

    std::string ValueLine(std::string_view line) {
        std::string name;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (std::string problem = Quoted(&line, &name); !problem.empty()) {
            return problem;
        } else if (text::Utf16Length(name) > kMaxValueNameLength) {
            return "a value name longer than " + std::to_string(kMaxValueNameLength) +
                   " characters";
        }
        line = TrimLeft(line);
        if (line.empty() || line.front() != '=') {
            return "a value name without '='";
        }
        line = TrimLeft(line.substr(1));
        std::vector<std::uint8_t> data;
        DWORD type = REG_BINARY;
        if (!line.empty() && line.front() == '"') {
            std::string text;
            if (std::string problem = Quoted(&line, &text); !problem.empty()) {
                return problem;
            }
            if (!TrimLeft(line).empty()) {
                return "text after the closing quote";
            }
            std::string utf16;
            text::AppendUtf16Le(text, &utf16);
            utf16.append(2, '\0');
            data.assign(utf16.begin(), utf16.end());
            type = REG_SZ;
        } else if (StartsWithIgnoringCase(line, "dword:")) {
            std::uint32_t number = 0;
            // Always written with all eight digits: fewer are a cut value.
            const std::string_view digits = TrimRight(line.substr(6));
            if (digits.size() != 8 || !ParseHexNumber(digits, 8, &number)) {
                return "a dword that is not 8 hex digits";
            }
            data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                    static_cast<std::uint8_t>(number >> 16),
                    static_cast<std::uint8_t>(number >> 24)};
            type = REG_DWORD;
        } else if (StartsWithIgnoringCase(line, "hex:")) {
            if (std::string problem = HexList(line.substr(4), &data); !problem.empty()) {
                return problem;
            }
        } else if (StartsWithIgnoringCase(line, "hex(")) {
            const std::size_t close = line.find("):");
            std::uint32_t number = 0;
            if (close == std::string_view::npos ||
                !ParseHexNumber(line.substr(4, close - 4), 8, &number)) {
                return "a value type that is not hex(N) with N in hex digits";
            }
            type = number;
            if (std::string problem = HexList(line.substr(close + 2), &data); !problem.empty()) {
                return problem;
            }
        } else {
            return "a value that is neither \"text\", dword: nor hex";
        }
        m_key->SetValue(name, type, std::move(data));
        return {};
    }

    std::string m_rootName;
    RegTreeKey* m_root;
    RegTreeKey* m_key = nullptr;
    bool m_endsWithLineEnd;
    std::vector<std::string_view> m_lines;
    std::size_t m_next = 0;
};

}  // namespace

bool ParseRegistryFile(std::string_view bytes, std::string_view rootName, RegTreeKey* root,
                       std::string* error) {
    // Done first so that a decoding failure also leaves the tree empty.
    root->Clear();
    std::string text;
    if (!DecodeRegistryText(bytes, &text, error)) {
        return false;
    }
    return Parser(text, rootName, root).Run(error);
}

}  // namespace nubrix::registry
