/*
 * Writes a registry tree as text that the parser reads back to the same types and bytes.
 * FormatRegistryFile puts out the header and then one section per key, and each value gets the
 * most readable form that loses nothing: quoted text, dword, or a hex list that states its type.
 * All steps append to one string, and the current line's length is measured in it to decide where
 * hex lines break.
 */
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/registry/reg_format.h"
#include "platform/registry/reg_key.h"
#include "platform/win32/text.h"

namespace nubrix::registry {
namespace {

// regedit ends a hex line once it reaches this many characters.
constexpr std::size_t kHexLineLimit = 77;

void AppendQuoted(std::string_view text, std::string* out) {
    out->push_back('"');
    for (const char c : text) {
        // These are the two characters that the parser unescapes; others pass through as they are.
        if (c == '\\' || c == '"') {
            out->push_back('\\');
        }
        out->push_back(c);
    }
    out->push_back('"');
}

// The text of a REG_SZ when "..." gives back exactly its bytes: UTF-16LE ending in its
// one terminator, no control character, no lone surrogate.
std::optional<std::string> QuotableText(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    if (units.back() != u'\0') {
        return std::nullopt;
    }
    units.pop_back();
    for (const char16_t unit : units) {
        // A line break inside quotes would split the value over two lines when read back. The test
        // also catches an inner terminator: 41 00 00 00 gives "A", but 41 00 00 00 00 00 falls
        // back to hex.
        if (unit < 0x20 || unit == 0x7F) {
            return std::nullopt;
        }
    }
    std::string text;
    if (!text::FromUtf16(units, &text)) {
        return std::nullopt;
    }
    return text;
}

// lineLength is what the current line already holds. After "@=hex:" it is 6, so the break comes
// after 24 bytes, at 78; a continuation line starts at 2 and breaks after 25 bytes, at exactly 77.
void AppendHex(const std::vector<std::uint8_t>& data, std::size_t lineLength, std::string* out) {
    constexpr char kDigits[] = "0123456789abcdef";
    out->reserve(out->size() + data.size() * 3 + data.size() / 8);
    for (std::size_t i = 0; i < data.size(); ++i) {
        out->push_back(kDigits[data[i] >> 4]);
        out->push_back(kDigits[data[i] & 0x0F]);
        // The last byte has neither comma nor line break, so the list never ends in a backslash
        // that would swallow the next line.
        if (i + 1 == data.size()) {
            break;
        }
        out->push_back(',');
        lineLength += 3;
        if (lineLength >= kHexLineLimit) {
            out->append("\\\n  ");
            lineLength = 2;
        }
    }
}

void AppendValue(const RegValue& value, std::string* out) {
    const std::size_t lineStart = out->size();
    if (value.name.empty()) {
        out->push_back('@');
    } else {
        AppendQuoted(value.name, out);
    }
    out->push_back('=');
    if (value.type == REG_SZ) {
        if (const std::optional<std::string> text = QuotableText(value.data)) {
            AppendQuoted(*text, out);
            out->push_back('\n');
            return;
        }
    }
    // A REG_DWORD of another size cannot be shown as eight digits, so it goes out as a hex list
    // with its type.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char number[16];
        std::snprintf(
            number, sizeof(number), "dword:%08x",
            static_cast<unsigned>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                  (static_cast<std::uint32_t>(value.data[3]) << 24)));
        out->append(number);
        out->push_back('\n');
        return;
    }
    // Plain "hex:" already means REG_BINARY to the parser. Other types carry their number, so text
    // that cannot be quoted becomes "hex(1):".
    if (value.type == REG_BINARY) {
        out->append("hex:");
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof(prefix), "hex(%x):", static_cast<unsigned>(value.type));
        out->append(prefix);
    }
    // Counted in UTF-16 units rather than bytes, so a name with non-ASCII letters does not shorten
    // the line.
    AppendHex(value.data, text::Utf16Length(std::string_view(*out).substr(lineStart)), out);
    out->push_back('\n');
}

void AppendSection(const RegTreeKey& key, const std::string& path, std::string* out) {
    out->append("[").append(path).append("]\n");
    for (const auto& [folded, value] : key.AllValues()) {
        AppendValue(value, out);
    }
    out->push_back('\n');
}

// Every key below root in name order, each after its parent, with an explicit stack
// rather than recursion.
void AppendKeysBelow(const RegTreeKey& root, std::string_view rootName, std::string* out) {
    struct Pending {
        const RegTreeKey* key;
        std::size_t pathLength;  // of the parent's path
    };
    std::string path(rootName);
    std::vector<Pending> pending;
    auto pushSubkeys = [&](const RegTreeKey& key) {
        const std::size_t length = path.size();
        const auto& subkeys = key.AllSubkeys();
        // Pushed in reverse so that the first name is popped first.
        for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
            pending.push_back({it->second.get(), length});
        }
    };
    pushSubkeys(root);
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        // One path string serves the whole walk. Going from "R\A\A1" to B, it is cut back to the
        // parent's length, 1, and becomes "R\B". This works because the keys visited in between
        // lie below the same parent and change only what follows that length.
        path.resize(next.pathLength);
        path.append("\\").append(next.key->Name());
        AppendSection(*next.key, path, out);
        // Must come after the path names this key, since pushSubkeys records its length for the
        // children.
        pushSubkeys(*next.key);
    }
}

}  // namespace

std::string FormatRegistryFile(const RegTreeKey& root, std::string_view rootName) {
    std::string out(kRegistryFileHeader);
    out.append("\n\n");
    // The root's own section only when it holds values; every other key has one, so
    // that empty keys survive.
    if (!root.AllValues().empty()) {
        AppendSection(root, std::string(rootName), &out);
    }
    AppendKeysBelow(root, rootName, &out);
    return out;
}

}  // namespace nubrix::registry
