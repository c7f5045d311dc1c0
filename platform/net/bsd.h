// The BSD calls behind the Winsock, IP Helper and qWAVE stand-ins. Only the files that
// implement these include system socket headers, whose macros take the Winsock names.
// Family, type and protocol numbers are Winsock's, which are also Linux's.
// Results: 0 (or a descriptor or byte count) on success, the negated WSA number on
// failure, unless a call says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

namespace nubrix::net::bsd {

// An IPv4 address and port, both in network order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

enum class Option {
    kReuseAddress,   // SOL_SOCKET SO_REUSEADDR
    kReceiveBuffer,  // SOL_SOCKET SO_RCVBUF
    kSendBuffer,     // SOL_SOCKET SO_SNDBUF
    kPriority,       // SOL_SOCKET SO_PRIORITY
    kTypeOfService,  // IPPROTO_IP IP_TOS
};

int OpenSocket(int family, int type, int protocol);
// The descriptor is gone afterwards whatever the result (Linux releases it even when
// close reports an error); only a descriptor that was not open fails.
int CloseSocket(int fd);
int Bind(int fd, const Ipv4Endpoint& local);
// -WSAEWOULDBLOCK while a non-blocking connect is still under way, as Winsock reports it.
int Connect(int fd, const Ipv4Endpoint& remote);
// Never raises SIGPIPE. As Winsock reports them: an earlier ICMP port-unreachable on a
// datagram socket gives -WSAECONNRESET, a stream socket without a connection
// -WSAENOTCONN (and one whose sending side was shut down -WSAESHUTDOWN).
int Send(int fd, const void* data, std::size_t length);
// A datagram longer than length gives -WSAEMSGSIZE (its first length bytes are in
// buffer and the rest is lost); from may be null.
int Receive(int fd, void* buffer, std::size_t length, Ipv4Endpoint* from);
int Shutdown(int fd, int how);  // 0 receive side, 1 send side, 2 both
int SetOption(int fd, Option option, int value);
int GetOption(int fd, Option option, int* value);
int SetNonBlocking(int fd, bool nonBlocking);
int GetLocalEndpoint(int fd, Ipv4Endpoint* local);
// 0 when fd is an open socket.
int CheckSocket(int fd);

// Waits up to timeoutMs (negative: no limit) until one of the sockets is writable or has
// failed; *readyIndex is its index, or -1 when the time ran out.
int WaitWritable(const int* fds, std::size_t count, int timeoutMs, int* readyIndex);
// How a finished non-blocking connect ended: 0 connected, else the positive WSA number.
int ConnectOutcome(int fd);

// inet_addr: the address in network order, 0xFFFFFFFF for a text that is not one.
std::uint32_t ParseIpv4(const char* text);

struct Ipv4Interface {
    std::uint32_t address = 0;  // network order
    std::uint32_t mask = 0;     // network order
    std::uint32_t index = 0;    // interface index
};
// Every IPv4 address of the machine's interfaces; 0 or a Win32 error number.
DWORD ListIpv4Interfaces(std::vector<Ipv4Interface>* interfaces);

// getaddrinfo for IPv4: 0 or the positive WSA number Winsock's getaddrinfo returns.
int ResolveIpv4(const char* node, const char* service, int type, int protocol,
                std::vector<Ipv4Endpoint>* endpoints);

}  // namespace nubrix::net::bsd
