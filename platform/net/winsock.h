// Winsock 2 as the program calls it, on BSD sockets: IPv4 only, and only the calls,
// options and events the program uses. All of it lives in nubrix::net because the BSD
// names (socket, bind, send, ...) are taken; the error numbers are in wsa_errors.h.
//
// Results: where Winsock returns SOCKET_ERROR, these calls return the negated WSA
// number instead (test for < 0, never == SOCKET_ERROR); send and recvfrom return the
// byte count or the negated number. Every failure also sets WSAGetLastError, which is
// the thread's GetLastError, as on Windows.
#pragma once

// The system socket headers define macros with the Winsock names used below.
#if defined(AF_INET) || defined(SOL_SOCKET) || defined(INADDR_ANY)
#error "include platform/net/winsock.h before any system socket header, or not with them"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/net/wsa_errors.h"
#include "platform/win32/handle.h"
#include "platform/win32/types.h"

namespace nubrix::net {

// A socket is its file descriptor.
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr long FIONBIO = 0x8004667E;

constexpr std::uint32_t INADDR_ANY = 0;
constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFF;

constexpr std::uint16_t htons(std::uint16_t value) {
    return std::endian::native == std::endian::big
               ? value
               : static_cast<std::uint16_t>((value << 8) | (value >> 8));
}
constexpr std::uint16_t ntohs(std::uint16_t value) {
    return htons(value);
}
constexpr std::uint32_t htonl(std::uint32_t value) {
    return std::endian::native == std::endian::big
               ? value
               : (value << 24) | ((value << 8) & 0x00FF0000u) | ((value >> 8) & 0x0000FF00u) |
                     (value >> 24);
}
constexpr std::uint32_t ntohl(std::uint32_t value) {
    return htonl(value);
}

constexpr WORD MAKEWORD(BYTE low, BYTE high) {
    return static_cast<WORD>(low | (high << 8));
}

struct in_addr {
    std::uint32_t s_addr;  // network order
};

struct sockaddr {
    std::uint16_t sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    std::uint16_t sin_family;
    std::uint16_t sin_port;  // network order
    in_addr sin_addr;
    char sin_zero[8];
};

// Room for any socket address: 128 bytes.
struct SOCKADDR_STORAGE {
    std::uint16_t ss_family;
    char ss_pad1[6];
    std::int64_t ss_align;
    char ss_pad2[112];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(SOCKADDR_STORAGE) == 128);

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};

// Winsock 2.x only: an older version gives WSAVERNOTSUPPORTED. Returns 0 or the WSA
// number itself (not negated, as Winsock's WSAStartup does).
int WSAStartup(WORD versionRequested, WSADATA* data);
// -WSANOTINITIALISED without a matching WSAStartup.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int family, int type, int protocol);  // INVALID_SOCKET on failure
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int nameLength);
// No caller or callee data and no quality-of-service arguments: the program passes none.
// A non-blocking TCP socket gives -WSAEWOULDBLOCK while the connect goes on.
int WSAConnect(SOCKET s, const sockaddr* name, int nameLength);
// flags must be 0. A datagram longer than length gives -WSAEMSGSIZE; after an ICMP
// port-unreachable a datagram socket gives -WSAECONNRESET.
int send(SOCKET s, const char* data, int length, int flags);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
int shutdown(SOCKET s, int how);
// SOL_SOCKET with SO_REUSEADDR, SO_RCVBUF or SO_SNDBUF; int values.
int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength);
int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
// FIONBIO only.
int ioctlsocket(SOCKET s, long command, std::uint32_t* argument);

// inet_addr: network order; INADDR_NONE for a text that is not an IPv4 address.
std::uint32_t inet_addr(const char* text);
// The dotted text in a buffer of the calling thread, valid until its next call.
char* inet_ntoa(in_addr address);

// Socket events, for FD_CONNECT only: that is the one event the program selects.
using WSAEVENT = HANDLE;
constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;
constexpr long FD_CONNECT = 0x10;
constexpr int FD_CONNECT_BIT = 4;
constexpr int FD_MAX_EVENTS = 10;
constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;
constexpr DWORD WSA_WAIT_EVENT_0 = 0;
constexpr DWORD WSA_WAIT_TIMEOUT = 0x102;
constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD WSA_INFINITE = 0xFFFFFFFF;

struct WSANETWORKEVENTS {
    long lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};

WSAEVENT WSACreateEvent();  // WSA_INVALID_EVENT on failure
BOOL WSACloseEvent(WSAEVENT event);
// events is FD_CONNECT or 0 (which cancels the selection).
int WSAEventSelect(SOCKET s, WSAEVENT event, long events);
// Any one of the events (waitAll must be FALSE); no alertable waits.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs,
                               BOOL alertable);
// The events recorded for s since the last call, which resets event.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* networkEvents);

// getaddrinfo for IPv4: hints must ask for AF_INET with no flags. Returns 0 or the
// WSA number itself (not negated, as Winsock's getaddrinfo does).
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char* ai_canonname;  // always null
    sockaddr* ai_addr;
    addrinfo* ai_next;
};
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* list);

}  // namespace nubrix::net
