// The far end of socket tests, on plain BSD sockets and loopback addresses only: a UDP
// peer, a TCP listener and its connections, and a look at a socket's marking. Kept apart
// from the Winsock stand-in, whose names the system socket headers take.
#pragma once

#include <cstdint>
#include <string>

namespace nubrix::test {

class PeerFd {
public:
    PeerFd() = default;
    explicit PeerFd(int fd) : m_fd(fd) {}
    ~PeerFd();
    PeerFd(PeerFd&& other) noexcept;
    PeerFd& operator=(PeerFd&& other) noexcept;
    PeerFd(const PeerFd&) = delete;
    PeerFd& operator=(const PeerFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

struct Datagram {
    std::string data;
    int typeOfService = -1;  // the TOS byte the packet carried
    std::string fromAddress;
    std::uint16_t fromPort = 0;
};

// A UDP socket bound to address (port chosen by the system unless given).
class UdpPeer {
public:
    explicit UdpPeer(const char* address = "127.0.0.1", std::uint16_t port = 0);
    std::uint16_t Port() const { return m_port; }
    // One datagram, read whole, within timeoutMs; false when none came.
    bool Receive(Datagram* datagram, int timeoutMs = 2000);
    bool SendTo(const std::string& data, const char* address, std::uint16_t port);
    // Room for this many bytes of datagrams waiting to be read, as far as the system
    // allows (net.core.rmem_max).
    void SetReceiveBuffer(int bytes);

private:
    PeerFd m_fd;
    std::uint16_t m_port = 0;
};

class TcpConnection {
public:
    explicit TcpConnection(PeerFd fd) : m_fd(std::move(fd)) {}
    bool IsValid() const { return m_fd.IsValid(); }
    std::uint16_t PeerPort() const;
    std::string PeerAddress() const;
    // Exactly count bytes within timeoutMs; false when fewer came.
    bool Read(std::size_t count, std::string* data, int timeoutMs = 2000);
    // True when the other end closed (end of stream) within timeoutMs.
    bool WaitForEnd(int timeoutMs = 2000);
    bool Write(const std::string& data);
    // Closes so that the other end sees a reset.
    void Reset();

private:
    PeerFd m_fd;
};

// A TCP listener on 127.0.0.1.
class TcpListener {
public:
    explicit TcpListener(int backlog = 8);
    std::uint16_t Port() const { return m_port; }
    // Invalid when no connection came within timeoutMs.
    TcpConnection Accept(int timeoutMs = 2000);
    // Needs a backlog of 0: one connection fills the queue, and from then on the
    // listener leaves every new connect unanswered.
    void FillBacklog();

private:
    PeerFd m_fd;
    PeerFd m_filler;
    std::uint16_t m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (of that protocol: SOCK_STREAM 1, SOCK_DGRAM 2).
std::uint16_t UnusedPort(int type);

// The socket of this process bound to that local port, or -1.
int FindSocketByLocalPort(std::uint16_t port);
int TypeOfService(int fd);  // IP_TOS, -1 when unreadable
int Priority(int fd);       // SO_PRIORITY, -1 when unreadable

}  // namespace nubrix::test
