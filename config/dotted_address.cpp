/*
 * Turns a dotted IPv4 text into an address in network byte order, accepting the shorter and
 * non-decimal forms that inet_addr knows. The main loop takes one number at a time from ParsePart,
 * which moves the shared position past the digits it used. Numbers before a dot fill one byte
 * each, and the last one fills all bytes that remain. Malformed input gives kInvalidIpv4.
 */
#include "config/dotted_address.h"

#include <cstring>

namespace nubrix::config {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c, int base) {
    int value;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else {
        return -1;
    }
    // A digit too large for the base ends the number: "08" is octal, stops at the 8 and is then
    // refused by the caller.
    return value < base ? value : -1;
}

// One part as C's strtoul with base 0 reads it; false when it exceeds 32 bits.
bool ParsePart(std::string_view text, std::size_t* pos, std::uint64_t* value) {
    int base = 10;
    std::size_t i = *pos;
    // The caller has checked that a digit stands at *pos, so this index is valid.
    if (text[i] == '0') {
        base = 8;
        // The prefix counts only with a hex digit after it; a bare "0x" reads as 0 and stops at
        // the x.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            DigitValue(text[i + 2], 16) >= 0) {
            base = 16;
            i += 2;
        }
    }
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            break;
        }
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked after each digit, so the 64-bit v cannot wrap.
        if (v > 0xFFFFFFFFu) {
            return false;
        }
    }
    *pos = i;
    *value = v;
    return true;
}

}  // namespace

std::uint32_t Ipv4FromDottedText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // Indexed by the number of dots seen: with none the number may fill 32 bits, with three only
    // 8.
    static constexpr std::uint64_t kLastPartMax[4] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    std::size_t parts = 0;
    std::size_t pos = 0;
    std::uint64_t value = 0;
    for (;;) {
        // Refuses empty text, leading blanks, signs, "1..2" and a trailing dot.
        if (pos >= text.size() || !IsDigit(text[pos])) {
            return kInvalidIpv4;
        }
        if (!ParsePart(text, &pos, &value)) {
            return kInvalidIpv4;
        }
        if (pos < text.size() && text[pos] == '.') {
            // A fourth dot is refused here, which keeps parts at 3 or less for both arrays.
            if (parts > 2 || value > 0xFF) {
                return kInvalidIpv4;
            }
            bytes[parts++] = static_cast<std::uint8_t>(value);
            ++pos;
            continue;
        }
        break;
    }
    // As in inet_addr, white space ends the address and whatever follows is ignored.
    if ((pos < text.size() && !IsSpace(text[pos])) || value > kLastPartMax[parts]) {
        return kInvalidIpv4;
    }
    // For "10.1.300" two bytes are set and 300 is 0x012C, so the rest become 1 and 44: 10.1.1.44.
    for (std::size_t k = parts; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(value >> (8 * (3 - k)));
    }
    std::uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

}  // namespace nubrix::config
