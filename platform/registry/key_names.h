// Key paths and the names of keys and values: how they are split, compared and
// which of them the store can hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nubrix::registry {

using KeyPath = std::vector<std::string>;

// Names compare ignoring ASCII case only; this is the form they are looked up by.
std::string FoldCase(std::string_view name);

// Valid UTF-8 without control characters: every such name survives the file's
// line-oriented format unchanged.
bool IsStorableName(std::string_view name);

// Splits "a\b\c" into its names. "" is the root itself and one trailing backslash is
// allowed; an empty name inside the path or a name the store cannot hold gives false.
bool SplitKeyPath(std::string_view path, KeyPath* names);
std::string JoinKeyPath(const KeyPath& names);

}  // namespace nubrix::registry
