// The registry export format ("Windows Registry Editor Version 5.00"), one file per
// root: a "[ROOT\path]" section per key, each followed by its values.
//
//   "name"="text"           REG_SZ that reads back exactly (\\ and \" escaped)
//   "name"=dword:0000abcd   REG_DWORD of four bytes
//   "name"=hex:01,02        REG_BINARY
//   "name"=hex(2):41,00,..  REG_EXPAND_SZ; hex(1) a REG_SZ that cannot be quoted;
//                           hex(N), N in hex digits, any other type
//   @=...                   the unnamed value
//
// Long hex lists wrap as regedit wraps them: ",\" and a new line indented by two
// blanks. Every line, the last one too, ends with a line end, and a dword has all its
// eight digits; a file without them was cut short and is refused as damaged.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/reg_tree.h"

namespace nubrix::registry {

inline constexpr std::string_view kRegistryFileHeader = "Windows Registry Editor Version 5.00";

// Reads rootName's file (any encoding DecodeRegistryText takes) into root, which is
// cleared first. False with a reason such as "line 12: ..." when the bytes are not a
// registry file of that root; root is then left empty.
bool ParseRegistryFile(std::string_view bytes, std::string_view rootName, RegTreeKey* root,
                       std::string* error);

// The file's text, UTF-8 without byte order mark, keys and values sorted by name.
std::string FormatRegistryFile(const RegTreeKey& root, std::string_view rootName);

}  // namespace nubrix::registry
