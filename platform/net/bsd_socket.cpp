/*
 * Runs IPv4 socket calls on Linux descriptors and turns their failures into Winsock error numbers.
 * Failures are negated so that one int can also carry a descriptor or a byte count; ConnectOutcome
 * gives its number unnegated, because there it is the answer. The translation reads errno, so
 * nothing may overwrite it between the failing call and Failed or FailedTransfer. A non-blocking
 * connect takes three steps: Connect starts it, WaitWritable waits for its end and ConnectOutcome
 * fetches the result.
 */
#include "platform/net/bsd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/net/wsa_errors.h"

namespace nubrix::net::bsd {

// The numbers callers pass are Winsock's; they are Linux's as well.
static_assert(AF_INET == 2 && SOCK_STREAM == 1 && SOCK_DGRAM == 2);
static_assert(IPPROTO_TCP == 6 && IPPROTO_UDP == 17);
static_assert(SHUT_RD == 0 && SHUT_WR == 1 && SHUT_RDWR == 2);

namespace {

int Failed() {
    return -WsaErrorFromErrno(errno);
}

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    return address;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
    return Ipv4Endpoint{address.sin_addr.s_addr, address.sin_port};
}

bool IsDatagramSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

bool HasPeer(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Winsock reports a datagram socket's pending ICMP port-unreachable as a reset, and
// tells a stream socket without a connection (EPIPE on Linux) from one shut down.
int FailedTransfer(int fd) {
    // Saved first, because the queries below are system calls that can change errno.
    const int error = errno;
    if (error == ECONNREFUSED && IsDatagramSocket(fd)) {
        return -WSAECONNRESET;
    }
    if (error == EPIPE && !HasPeer(fd)) {
        return -WSAENOTCONN;
    }
    return -WsaErrorFromErrno(error);
}

// Returns false and leaves level and name untouched for a value outside the enum, which SetOption
// and GetOption report as WSAENOPROTOOPT.
bool ToLevelAndName(Option option, int* level, int* name) {
    switch (option) {
        case Option::kReuseAddress:
            *level = SOL_SOCKET;
            *name = SO_REUSEADDR;
            return true;
        case Option::kReceiveBuffer:
            *level = SOL_SOCKET;
            *name = SO_RCVBUF;
            return true;
        case Option::kSendBuffer:
            *level = SOL_SOCKET;
            *name = SO_SNDBUF;
            return true;
        case Option::kPriority:
            *level = SOL_SOCKET;
            *name = SO_PRIORITY;
            return true;
        case Option::kTypeOfService:
            *level = IPPROTO_IP;
            *name = IP_TOS;
            return true;
    }
    return false;
}

}  // namespace

int OpenSocket(int family, int type, int protocol) {
    // SOCK_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
    const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    return fd >= 0 ? fd : Failed();
}

int CloseSocket(int fd) {
    // Linux releases the descriptor even when close reports EINTR or EIO, so only EBADF counts as
    // a failure; closing again could hit a descriptor another thread has just opened.
    if (close(fd) == 0 || errno != EBADF) {
        return 0;
    }
    return Failed();
}

int Bind(int fd, const Ipv4Endpoint& local) {
    const sockaddr_in address = ToSockaddr(local);
    // Linux hands a port that any socket with SO_REUSEADDR holds to the next such socket
    // that asks for any port; Winsock never does. Two audio sockets on one port would
    // receive each other's audio, so the choice is made with the flag off.
    int reuse = 0;
    socklen_t length = sizeof(reuse);
    // True only when the system picks the port and the flag is on: port 0 with reuse 1 turns it
    // off around bind, while a fixed port keeps it.
    const bool lendFlag = local.port == 0 &&
                          getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &length) == 0 &&
                          reuse != 0;
    const int off = 0;
    if (lendFlag) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof(off));
    }
    const int result = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // Kept for the return below, since restoring the flag can overwrite errno.
    const int error = errno;
    if (lendFlag) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    }
    if (result != 0) {
        errno = error;
        return Failed();
    }
    return 0;
}

int Connect(int fd, const Ipv4Endpoint& remote) {
    const sockaddr_in address = ToSockaddr(remote);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return 0;
    }
    // The connect goes on in the background; WSAConnect relies on this number to mark the socket
    // as connecting.
    if (errno == EINPROGRESS) {
        return -WSAEWOULDBLOCK;
    }
    return Failed();
}

int Send(int fd, const void* data, std::size_t length) {
    // Without MSG_NOSIGNAL, sending on a broken stream raises SIGPIPE, which ends the process by
    // default; with it the call fails with EPIPE, which FailedTransfer sorts out.
    const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    return sent >= 0 ? static_cast<int>(sent) : FailedTransfer(fd);
}

int Receive(int fd, void* buffer, std::size_t length, Ipv4Endpoint* from) {
    sockaddr_in address{};
    iovec part{buffer, length};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof(address);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // recvmsg is used because its msg_flags tell whether a datagram was cut. A 1500-byte datagram
    // read into 1000 bytes sets MSG_TRUNC: the buffer holds the first 1000 bytes, the rest is lost
    // and from stays unset.
    const ssize_t received = recvmsg(fd, &message, 0);
    if (received < 0) {
        return FailedTransfer(fd);
    }
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        return -WSAEMSGSIZE;
    }
    if (from != nullptr) {
        *from = FromSockaddr(address);
    }
    return static_cast<int>(received);
}

int Shutdown(int fd, int how) {
    return shutdown(fd, how) == 0 ? 0 : Failed();
}

int SetOption(int fd, Option option, int value) {
    int level = 0;
    int name = 0;
    if (!ToLevelAndName(option, &level, &name)) {
        return -WSAENOPROTOOPT;
    }
    return setsockopt(fd, level, name, &value, sizeof(value)) == 0 ? 0 : Failed();
}

int GetOption(int fd, Option option, int* value) {
    int level = 0;
    int name = 0;
    if (!ToLevelAndName(option, &level, &name)) {
        return -WSAENOPROTOOPT;
    }
    int read = 0;
    socklen_t length = sizeof(read);
    if (getsockopt(fd, level, name, &read, &length) != 0) {
        return Failed();
    }
    *value = read;
    return 0;
}

int SetNonBlocking(int fd, bool nonBlocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return Failed();
    }
    // Changes one bit and writes the other status flags back as they were.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, wanted) == 0 ? 0 : Failed();
}

int GetLocalEndpoint(int fd, Ipv4Endpoint* local) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return Failed();
    }
    if (address.sin_family != AF_INET) {
        return -WSAEAFNOSUPPORT;
    }
    *local = FromSockaddr(address);
    return 0;
}

// Asks for the socket type only as a probe: a closed descriptor fails with EBADF and a plain file
// with ENOTSOCK.
int CheckSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? 0 : Failed();
}

// Waits until one of fds is writable or failed and gives the lowest such index. Running out of
// time also returns 0, but leaves readyIndex at -1. A negative timeoutMs waits without limit, and
// 0 looks without blocking.
int WaitWritable(const int* fds, std::size_t count, int timeoutMs, int* readyIndex) {
    *readyIndex = -1;
    std::vector<pollfd> polled(count);
    for (std::size_t i = 0; i < count; ++i) {
        polled[i] = pollfd{fds[i], POLLOUT, 0};
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            // Worked out anew on each pass so that signals do not stretch the wait. Rounding up
            // makes 0.4 ms left a wait of 1 ms; rounding down would give 0 and end the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = poll(polled.data(), polled.size(), wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Failed();
        }
        for (std::size_t i = 0; i < count && ready > 0; ++i) {
            // poll also sets POLLERR, POLLHUP and POLLNVAL unasked, so a failed connect counts as
            // ready.
            if (polled[i].revents != 0) {
                *readyIndex = static_cast<int>(i);
                return 0;
            }
        }
        return 0;
    }
}

int ConnectOutcome(int fd) {
    int error = 0;
    socklen_t length = sizeof(error);
    // Reading SO_ERROR clears it, so the caller has to keep the outcome it gets.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return WsaErrorFromErrno(errno);
    }
    if (error != 0) {
        return WsaErrorFromErrno(error);
    }
    // A socket that reports no error but has no peer never got connected.
    return HasPeer(fd) ? 0 : WSAENOTCONN;
}

// The result is in network order. INADDR_NONE marks bad text and is also the value of
// 255.255.255.255.
std::uint32_t ParseIpv4(const char* text) {
    return inet_addr(text);
}

}  // namespace nubrix::net::bsd
