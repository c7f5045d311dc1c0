// Dotted IPv4 text to an address, with the rules of the BSD inet_addr: one to four
// parts, each decimal, octal (leading 0) or hexadecimal (leading 0x); the last part
// fills the remaining bytes ("1.2.3" is 1.2.0.3). Only white space may end the address; the rest of
// the text is then ignored.
#pragma once

#include <cstdint>
#include <string_view>

namespace nubrix::config {

constexpr std::uint32_t kInvalidIpv4 = 0xFFFFFFFFu;

// The address in network byte order (first octet in the first byte in memory), or
// kInvalidIpv4 for text that is not an address; "255.255.255.255" also gives it.
std::uint32_t Ipv4FromDottedText(std::string_view text);

}  // namespace nubrix::config
