/*
 * Plays the remote end for socket code under test, over IPv4 sockets whose descriptors are owned
 * by a move-only wrapper. A listener hands out connections, and a UDP peer reports each datagram
 * with its sender and TOS byte. Receiving and accepting wait in poll first, so silence becomes a
 * failed result instead of a hang. A peer that cannot be set up aborts the program. The free
 * functions at the end inspect the process's own sockets.
 */
#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace nubrix::test {

namespace {

sockaddr_in Address(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// After a bind to port 0 this is how the port picked by the system becomes known. The zeroed
// address makes a failed lookup return 0.
std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// End of stream and socket errors also wake poll, so true means that recv has something to report,
// not that data is there. A timeout or an interrupted poll gives false.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd polled{fd, POLLIN, 0};
    return poll(&polled, 1, timeoutMs) == 1;
}

int IntOption(int fd, int level, int name) {
    int value = 0;
    socklen_t length = sizeof(value);
    return getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

}  // namespace

PeerFd::~PeerFd() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// The source is left with -1, so exactly one destructor closes the descriptor.
PeerFd::PeerFd(PeerFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

PeerFd& PeerFd::operator=(PeerFd&& other) noexcept {
    // Without this check a self-move would close the descriptor.
    if (this != &other) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UdpPeer::UdpPeer(const char* address, std::uint16_t port)
    : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in local = Address(address, port);
    const int on = 1;
    // The system attaches the TOS byte to received datagrams only once this is set; otherwise
    // Receive would leave typeOfService at -1.
    setsockopt(m_fd.Get(), IPPROTO_IP, IP_RECVTOS, &on, sizeof(on));
    if (bind(m_fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        std::abort();  // a test without its peer means nothing
    }
    m_port = LocalPort(m_fd.Get());
}

bool UdpPeer::Receive(Datagram* datagram, int timeoutMs) {
    if (!WaitReadable(m_fd.Get(), timeoutMs)) {
        return false;
    }
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut off.
    char buffer[65536];
    char control[64];
    sockaddr_in from{};
    iovec part{buffer, sizeof(buffer)};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(m_fd.Get(), &message, 0);
    if (received < 0) {
        return false;
    }
    datagram->data.assign(buffer, static_cast<std::size_t>(received));
    // Callers may reuse one Datagram, so a value from an earlier packet must not survive.
    datagram->typeOfService = -1;
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr;
         entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level == IPPROTO_IP && entry->cmsg_type == IP_TOS) {
            // Read as an unsigned byte so that high markings stay positive: 0xB8 gives 184, not
            // -72.
            datagram->typeOfService = *reinterpret_cast<const unsigned char*>(CMSG_DATA(entry));
        }
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    datagram->fromAddress = text;
    datagram->fromPort = ntohs(from.sin_port);
    return true;
}

bool UdpPeer::SendTo(const std::string& data, const char* address, std::uint16_t port) {
    const sockaddr_in to = Address(address, port);
    return sendto(m_fd.Get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to)) == static_cast<ssize_t>(data.size());
}

void UdpPeer::SetReceiveBuffer(int bytes) {
    setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

std::uint16_t TcpConnection::PeerPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getpeername(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::string TcpConnection::PeerAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getpeername(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return text;
}

bool TcpConnection::Read(std::size_t count, std::string* data, int timeoutMs) {
    data->clear();
    // Asks only for what is still missing, so later bytes stay in the socket for the next call.
    // With count 5000 the first recv takes at most 4096 bytes, and if it gets them all the next
    // asks for 904. After a failure *data keeps the bytes that did arrive.
    while (data->size() < count) {
        if (!WaitReadable(m_fd.Get(), timeoutMs)) {
            return false;
        }
        char buffer[4096];
        const ssize_t received =
            recv(m_fd.Get(), buffer, std::min(sizeof(buffer), count - data->size()), 0);
        if (received <= 0) {
            return false;
        }
        data->append(buffer, static_cast<std::size_t>(received));
    }
    return true;
}

bool TcpConnection::WaitForEnd(int timeoutMs) {
    char byte;
    // Only an orderly close makes recv return 0. A waiting data byte is consumed and gives false,
    // as does a reset.
    return WaitReadable(m_fd.Get(), timeoutMs) && recv(m_fd.Get(), &byte, 1, 0) == 0;
}

bool TcpConnection::Write(const std::string& data) {
    // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a SIGPIPE
    // that ends the test program.
    return send(m_fd.Get(), data.data(), data.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(data.size());
}

void TcpConnection::Reset() {
    // Lingering for zero seconds makes close send a reset and discard unsent data. The option must
    // be set before the assignment below, which closes the descriptor.
    const linger abort{1, 0};
    setsockopt(m_fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    m_fd = PeerFd();
}

TcpListener::TcpListener(int backlog) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in local = Address("127.0.0.1", 0);
    if (bind(m_fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        listen(m_fd.Get(), backlog) != 0) {
        std::abort();
    }
    m_port = LocalPort(m_fd.Get());
}

TcpConnection TcpListener::Accept(int timeoutMs) {
    if (!WaitReadable(m_fd.Get(), timeoutMs)) {
        return TcpConnection(PeerFd());
    }
    // A failed accept4 returns -1, so IsValid() covers this case as well as the timeout.
    return TcpConnection(PeerFd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
}

void TcpListener::FillBacklog() {
    // The system completes the handshake without Accept, so this connection sits in the queue. It
    // is kept in a member because the slot must stay taken; calling Accept would free it.
    m_filler = PeerFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in remote = Address("127.0.0.1", m_port);
    if (connect(m_filler.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        std::abort();
    }
}

std::uint16_t UnusedPort(int type) {
    const PeerFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    const sockaddr_in local = Address("127.0.0.1", 0);
    bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local));
    return LocalPort(fd.Get());  // free again once fd closes; nothing else runs here
}

int FindSocketByLocalPort(std::uint16_t port) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return -1;
    }
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        // The entries "." and ".." become 0 in atoi, so this skips them along with the standard
        // streams and the descriptor of the scan itself.
        if (fd <= 2 || fd == dirfd(fds)) {
            continue;
        }
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        // Descriptors that are no sockets fail getsockname, and other address families are
        // excluded before the port is trusted. The first match is returned and stays owned by
        // whoever opened it.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}

int TypeOfService(int fd) {
    return IntOption(fd, IPPROTO_IP, IP_TOS);
}

int Priority(int fd) {
    return IntOption(fd, SOL_SOCKET, SO_PRIORITY);
}

}  // namespace nubrix::test
