/*
 * Turns a host text into a dotted IPv4 address; its first character alone decides between a plain
 * copy and a lookup. The copied text and the name to look up go through the same UTF-8-aware cut.
 * The lookup is synchronous, so the calling thread waits for it.
 */
#include "base/network_addresses.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/net/winsock.h"

namespace net = nubrix::net;

namespace {

constexpr std::size_t kMaxHostChars = 1024;

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// At most maxBytes bytes of text, not ending inside a UTF-8 character.
std::size_t CutLength(const char* text, std::size_t maxBytes) {
    std::size_t length = std::strlen(text);
    if (length <= maxBytes) {
        return length;
    }
    length = maxBytes;
    // text[length] is the first byte left out; while it is a continuation byte (10xxxxxx), the cut
    // would split a character. With bytes 61 C3 A9 and a limit of 2, A9 moves the cut back to 1.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

void CopyCut(const char* text, char* out, std::uint32_t outBytes) {
    if (out == nullptr || outBytes == 0) {
        return;
    }
    const std::size_t length = CutLength(text, outBytes - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

}  // namespace

int ResolveHostAddress(const char* host, char* out, std::uint32_t outBytes) {
    if (host == nullptr) {
        host = "";
    }
    if (!IsAsciiLetter(host[0])) {
        CopyCut(host, out, outBytes);
        return 0;
    }
    char name[kMaxHostChars + 1];
    CopyCut(host, name, sizeof(name));

    net::addrinfo hints{};
    hints.ai_family = net::AF_INET;
    hints.ai_socktype = net::SOCK_STREAM;
    hints.ai_protocol = net::IPPROTO_TCP;
    net::addrinfo* found = nullptr;
    const int error = net::getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0) {
        return error;
    }
    const std::unique_ptr<net::addrinfo, decltype(&net::freeaddrinfo)> owner(found,
                                                                             &net::freeaddrinfo);
    net::sockaddr_in address;
    std::memcpy(&address, found->ai_addr, sizeof(address));
    unsigned char bytes[4];
    // s_addr is in network byte order, so its bytes in memory already stand in dotted order.
    std::memcpy(bytes, &address.sin_addr.s_addr, sizeof(bytes));
    if (out != nullptr && outBytes > 0) {
        std::snprintf(out, outBytes, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    return 0;
}
