/*
 * Puts the Winsock calls on top of the bsd layer. A typical call checks its arguments, translates
 * addresses and options into the bsd types, runs the bsd function and passes the result through
 * Report, which sets the thread's error number when the result is negative. WSAConnect and
 * closesocket also keep the event records in step with the socket. SOL_SOCKET and the option names
 * here have Winsock's values, not Linux's, so they must go through IsWinsockOption and never
 * straight to the system.
 */
#include "platform/net/winsock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/net/winsock_internal.h"
#include "platform/win32/errors.h"

namespace nubrix::net {

namespace {

// Counts the WSAStartup calls not yet undone; the socket calls do not check it.
std::atomic<int> g_startups{0};

bool IsWinsockOption(int level, int name, bsd::Option* option) {
    if (level != SOL_SOCKET) {
        return false;
    }
    switch (name) {
        case SO_REUSEADDR:
            *option = bsd::Option::kReuseAddress;
            return true;
        case SO_RCVBUF:
            *option = bsd::Option::kReceiveBuffer;
            return true;
        case SO_SNDBUF:
            *option = bsd::Option::kSendBuffer;
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace detail {

// Expects failures already negated and returns them unchanged; a success leaves the last error as
// it was.
int Report(int result) {
    if (result < 0) {
        WSASetLastError(-result);
    }
    return result;
}

int ReadIpv4(const sockaddr* name, int nameLength, bsd::Ipv4Endpoint* endpoint) {
    if (name == nullptr || nameLength < static_cast<int>(sizeof(sockaddr_in))) {
        return -WSAEFAULT;
    }
    sockaddr_in address;
    // Copied rather than cast, since the caller's bytes need not be aligned for a sockaddr_in.
    std::memcpy(&address, name, sizeof(address));
    if (address.sin_family != AF_INET) {
        return -WSAEAFNOSUPPORT;
    }
    endpoint->address = address.sin_addr.s_addr;
    endpoint->port = address.sin_port;
    return 0;
}

int WriteIpv4(const bsd::Ipv4Endpoint& endpoint, sockaddr* name, int* nameLength) {
    if (name == nullptr || nameLength == nullptr ||
        *nameLength < static_cast<int>(sizeof(sockaddr_in))) {
        return -WSAEFAULT;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    std::memcpy(name, &address, sizeof(address));
    *nameLength = sizeof(address);
    return 0;
}

}  // namespace detail

using detail::Report;

int WSAStartup(WORD versionRequested, WSADATA* data) {
    // The low byte is the major version: 0x0101 (1.1) gives 1 and is refused, 0x0202 (2.2) gives 2
    // and passes.
    if ((versionRequested & 0xFF) < 2) {
        return WSAVERNOTSUPPORTED;
    }
    if (data == nullptr) {
        return WSAEFAULT;
    }
    data->wVersion = MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
    g_startups.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int WSACleanup() {
    int startups = g_startups.load(std::memory_order_relaxed);
    // A failed exchange reloads startups, so the count never drops below 0: of two threads
    // cleaning up after one startup, one takes 1 to 0 and the other sees 0 and fails.
    while (startups > 0 &&
           !g_startups.compare_exchange_weak(startups, startups - 1, std::memory_order_relaxed)) {
    }
    return startups > 0 ? 0 : Report(-WSANOTINITIALISED);
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

// Failures come back as INVALID_SOCKET and not as the negated number, so the reason is found only
// in the last error.
SOCKET socket(int family, int type, int protocol) {
    if (family != AF_INET) {
        Report(-WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    const int fd = bsd::OpenSocket(family, type, protocol);
    if (fd < 0) {
        Report(fd);
        return INVALID_SOCKET;
    }
    return fd;
}

int closesocket(SOCKET s) {
    const int result = bsd::CloseSocket(s);
    if (result == 0) {
        detail::ForgetSocket(s);
    }
    return Report(result);
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    bsd::Ipv4Endpoint local;
    const int read = detail::ReadIpv4(name, nameLength, &local);
    return Report(read < 0 ? read : bsd::Bind(s, local));
}

int WSAConnect(SOCKET s, const sockaddr* name, int nameLength) {
    bsd::Ipv4Endpoint remote;
    const int read = detail::ReadIpv4(name, nameLength, &remote);
    if (read < 0) {
        return Report(read);
    }
    const int result = bsd::Connect(s, remote);
    // Immediate success is noted as not connecting, a connect still going on as connecting; any
    // other failure leaves the record alone.
    if (result == 0 || result == -WSAEWOULDBLOCK) {
        detail::NoteConnecting(s, result != 0);
    }
    return Report(result);
}

int send(SOCKET s, const char* data, int length, int flags) {
    if (flags != 0) {
        return Report(-WSAEOPNOTSUPP);
    }
    // Tested before the cast to size_t, which would turn -1 into a huge length. A null pointer is
    // accepted with length 0.
    if (length < 0 || (data == nullptr && length > 0)) {
        return Report(-WSAEFAULT);
    }
    return Report(bsd::Send(s, data, static_cast<std::size_t>(length)));
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
    if (flags != 0) {
        return Report(-WSAEOPNOTSUPP);
    }
    if (length < 0 || (buffer == nullptr && length > 0)) {
        return Report(-WSAEFAULT);
    }
    // Checked before receiving, because a datagram is gone once read; it also means that WriteIpv4
    // below cannot fail.
    if (from != nullptr &&
        (fromLength == nullptr || *fromLength < static_cast<int>(sizeof(sockaddr_in)))) {
        return Report(-WSAEFAULT);
    }
    bsd::Ipv4Endpoint sender;
    const int received = bsd::Receive(s, buffer, static_cast<std::size_t>(length), &sender);
    if (received >= 0 && from != nullptr) {
        detail::WriteIpv4(sender, from, fromLength);
    }
    return Report(received);
}

int shutdown(SOCKET s, int how) {
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) {
        return Report(-WSAEINVAL);
    }
    // how needs no translation: bsd_socket.cpp asserts that the system uses the same numbers.
    return Report(bsd::Shutdown(s, how));
}

int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength) {
    bsd::Option option;
    if (!IsWinsockOption(level, name, &option)) {
        return Report(level == SOL_SOCKET ? -WSAENOPROTOOPT : -WSAEINVAL);
    }
    // A longer value is accepted, but only its first int is used.
    if (value == nullptr || valueLength < static_cast<int>(sizeof(int))) {
        return Report(-WSAEFAULT);
    }
    int number;
    std::memcpy(&number, value, sizeof(number));
    return Report(bsd::SetOption(s, option, number));
}

int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength) {
    bsd::Option option;
    if (!IsWinsockOption(level, name, &option)) {
        return Report(level == SOL_SOCKET ? -WSAENOPROTOOPT : -WSAEINVAL);
    }
    if (value == nullptr || valueLength == nullptr ||
        *valueLength < static_cast<int>(sizeof(int))) {
        return Report(-WSAEFAULT);
    }
    int number = 0;
    // Linux doubles a buffer size when it is set, so this can read back twice the number given to
    // setsockopt.
    const int result = bsd::GetOption(s, option, &number);
    if (result == 0) {
        std::memcpy(value, &number, sizeof(number));
        *valueLength = sizeof(number);
    }
    return Report(result);
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
    // Tested before the query, so WriteIpv4 finds a buffer it can fill.
    if (name == nullptr || nameLength == nullptr ||
        *nameLength < static_cast<int>(sizeof(sockaddr_in))) {
        return Report(-WSAEFAULT);
    }
    bsd::Ipv4Endpoint local;
    const int result = bsd::GetLocalEndpoint(s, &local);
    return Report(result < 0 ? result : detail::WriteIpv4(local, name, nameLength));
}

int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) {
    if (command != FIONBIO) {
        return Report(-WSAEINVAL);
    }
    if (argument == nullptr) {
        return Report(-WSAEFAULT);
    }
    // Any nonzero argument makes the socket non-blocking; 0 makes it blocking again.
    return Report(bsd::SetNonBlocking(s, *argument != 0));
}

std::uint32_t inet_addr(const char* text) {
    return text == nullptr ? INADDR_NONE : bsd::ParseIpv4(text);
}

char* inet_ntoa(in_addr address) {
    thread_local char text[16];
    unsigned char bytes[4];
    // s_addr is in network order, so its bytes in memory already stand in dotted order on any
    // machine: 7F 00 00 01 gives 127.0.0.1.
    std::memcpy(bytes, &address.s_addr, sizeof(bytes));
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace nubrix::net
