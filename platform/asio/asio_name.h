// ASIO names are fixed char arrays of UTF-8 text; a cut never splits a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace nubrix::asio {

// Copies as much of text as fits into dst (size bytes, terminator included).
void CopyAsioName(std::string_view text, char* dst, std::size_t size);

}  // namespace nubrix::asio
