// Key paths and the names of keys and values: how they are split, compared and
// which of them the store can hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix::registry {

using KeyPath = std::vector<std::string>;

// The registry's own limits, in UTF-16 units. A file beyond them is damaged, so that
// nothing a file holds can make the store's work grow without bound.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;  // key names below the root
constexpr std::size_t kMaxValueNameLength = 16383;

// Names compare ignoring ASCII case only; this is the form they are looked up by.
std::string FoldCase(std::string_view name);

// Valid UTF-8 without control characters: every such name survives the file's
// line-oriented format unchanged.
bool IsStorableName(std::string_view name);
// A storable name within its limit; a key name is also not empty.
bool IsStorableKeyName(std::string_view name);
bool IsStorableValueName(std::string_view name);

// Splits "a\b\c" into its names. "" is the root itself and one trailing backslash is
// allowed; an empty name inside the path, a name the store cannot hold or more than
// kMaxKeyDepth names give false.
bool SplitKeyPath(std::string_view path, KeyPath* names);
std::string JoinKeyPath(const KeyPath& names);

}  // namespace nubrix::registry
