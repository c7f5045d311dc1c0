// The character encodings a registry file may come in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nubrix::registry {

// True when text is well-formed UTF-8; otherwise *badOffset (when given) is the
// offset of the first byte that is not.
bool IsValidUtf8(std::string_view text, std::size_t* badOffset = nullptr);

// The file's text as UTF-8: UTF-8 with or without a byte order mark, or UTF-16LE with
// its byte order mark (as regedit exports). False with the reason for anything else.
bool DecodeRegistryText(std::string_view bytes, std::string* text, std::string* error);

}  // namespace nubrix::registry
