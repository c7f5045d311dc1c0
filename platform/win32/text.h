// Text helpers: the program keeps UTF-8; limits and fixed wire fields count UTF-16 units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nubrix::text {

// Number of UTF-16 code units the UTF-8 text takes (invalid bytes count one unit each).
std::size_t Utf16Length(std::string_view utf8);

// Byte length of the longest prefix of utf8 that takes at most maxUnits UTF-16 code
// units and does not end inside a character.
std::size_t PrefixBytesForUnits(std::string_view utf8, std::size_t maxUnits);

// Appends the UTF-16LE encoding of utf8 (invalid bytes become U+FFFD).
void AppendUtf16Le(std::string_view utf8, std::string* out);
std::u16string ToUtf16(std::string_view utf8);

// Writes the UTF-16LE encoding of utf8 into out (no allocation); stops before a unit
// that would not fit. Returns the number of bytes written.
std::size_t EncodeUtf16Le(std::string_view utf8, char* out, std::size_t outBytes);

// Converts UTF-16 to UTF-8; false on a lone surrogate.
bool FromUtf16(std::u16string_view utf16, std::string* out);

// Copies at most maxUnits UTF-16 units of src into dst (cut at a character boundary).
void CopyCut(std::string_view src, std::size_t maxUnits, std::string* dst);

}  // namespace nubrix::text
