/*
 * Turns backslash-separated paths into lists of names and back, and decides which names may be
 * stored. Splitting tests each name as it is cut off, so a list it returns holds only storable,
 * non-empty names, and joining that list gives a path that splits the same way.
 */
#include "platform/registry/key_names.h"

#include "platform/registry/reg_encoding.h"
#include "platform/win32/text.h"

namespace nubrix::registry {

std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool IsStorableName(std::string_view name) {
    for (const char c : name) {
        // Through unsigned char, bytes from 0x80 up are not taken for negative values below 0x20;
        // they are left to the UTF-8 check.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return IsValidUtf8(name);
}

bool IsStorableKeyName(std::string_view name) {
    return !name.empty() && IsStorableName(name) && text::Utf16Length(name) <= kMaxKeyNameLength;
}

bool IsStorableValueName(std::string_view name) {
    return IsStorableName(name) && text::Utf16Length(name) <= kMaxValueNameLength;
}

bool SplitKeyPath(std::string_view path, KeyPath* names) {
    names->clear();
    if (path.empty()) {
        return true;
    }
    // Only one backslash is dropped: "a\" gives "a", but "\" and "a\\" leave an empty name and
    // fail.
    if (path.back() == '\\') {
        path.remove_suffix(1);
    }
    for (;;) {
        const std::size_t cut = path.find('\\');
        const std::string_view name = path.substr(0, cut);
        // The depth is tested before adding, so 512 names fit and the 513th fails. Clearing the
        // list keeps callers from using half a path.
        if (!IsStorableKeyName(name) || names->size() == kMaxKeyDepth) {
            names->clear();
            return false;
        }
        names->emplace_back(name);
        if (cut == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(cut + 1);
    }
}

std::string JoinKeyPath(const KeyPath& names) {
    std::string path;
    for (const std::string& name : names) {
        if (!path.empty()) {
            path.push_back('\\');
        }
        path += name;
    }
    return path;
}

}  // namespace nubrix::registry
