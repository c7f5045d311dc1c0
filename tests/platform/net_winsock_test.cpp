/*
 * Exercises a Winsock interface against real sockets on the loopback addresses. Calls are checked
 * for two things: the returned value, which for most failures is the negated error code, and in
 * several tests the positive code from WSAGetLastError. A small wrapper owns each socket and
 * closes it, while peers from the test support play the other end. Port 0 lets the system choose a
 * free port, which is then read back, so tests do not depend on fixed numbers. Connecting by event
 * follows a set order: non-blocking mode, connect, event selection, wait, then reading the
 * recorded result.
 */
#include "platform/net/winsock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/time.h"
#include "tests/support/loopback_peer.h"

namespace {

namespace net = nubrix::net;
using nubrix::test::Datagram;
using nubrix::test::TcpListener;
using nubrix::test::UdpPeer;

// The port is given in host order and stored in network order; inet_addr already returns network
// order, so the address is not converted again.
net::sockaddr_in Ipv4(const char* address, std::uint16_t port) {
    net::sockaddr_in result{};
    result.sin_family = net::AF_INET;
    result.sin_port = net::htons(port);
    result.sin_addr.s_addr = net::inet_addr(address);
    return result;
}

const net::sockaddr* AsSockaddr(const net::sockaddr_in& address) {
    return reinterpret_cast<const net::sockaddr*>(&address);
}

// One socket of the stand-in, closed at the end of the test.
class Socket {
public:
    Socket(int type, int protocol) : m_socket(net::socket(net::AF_INET, type, protocol)) {}
    ~Socket() {
        // The constructor does not check for failure, so there may be nothing to close.
        if (m_socket != net::INVALID_SOCKET) {
            net::closesocket(m_socket);
        }
    }
    // A copy would close the same handle a second time.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    net::SOCKET Get() const { return m_socket; }

    int Bind(const char* address, std::uint16_t port) {
        const net::sockaddr_in local = Ipv4(address, port);
        return net::bind(m_socket, AsSockaddr(local), sizeof(local));
    }
    // On a datagram socket this only fixes the peer, which is what lets send work without an
    // address.
    int Connect(const char* address, std::uint16_t port) {
        const net::sockaddr_in remote = Ipv4(address, port);
        return net::WSAConnect(m_socket, AsSockaddr(remote), sizeof(remote));
    }
    int SetNonBlocking() {
        std::uint32_t on = 1;
        return net::ioctlsocket(m_socket, net::FIONBIO, &on);
    }
    // Gives the port actually bound, in host order, which is the only way to learn it after
    // binding to port 0.
    std::uint16_t LocalPort() const {
        net::sockaddr_in local{};
        int length = sizeof(local);
        net::getsockname(m_socket, reinterpret_cast<net::sockaddr*>(&local), &length);
        return net::ntohs(local.sin_port);
    }
    // Returns the byte count, or the negated error code on failure.
    int Receive(char* buffer, int length) {
        return net::recvfrom(m_socket, buffer, length, 0, nullptr, nullptr);
    }

private:
    net::SOCKET m_socket;
};

// Polls a non-blocking receive until something other than "would block" comes.
int ReceiveWithin2s(Socket& socket, char* buffer, int length) {
    // Starts at "would block" so that the loop runs at least once. 200 rounds of 10 ms make the
    // two seconds; after that the caller gets "would block" and its check fails.
    int result = -WSAEWOULDBLOCK;
    for (int i = 0; i < 200 && result == -WSAEWOULDBLOCK; ++i) {
        result = socket.Receive(buffer, length);
        if (result == -WSAEWOULDBLOCK) {
            Sleep(10);
        }
    }
    return result;
}

TEST(NetWinsockTest, UdpDatagramGoesBothWaysAndNamesItsSender) {
    UdpPeer peer;
    Socket socket(net::SOCK_DGRAM, net::IPPROTO_UDP);
    ASSERT_EQ(socket.Bind("127.0.0.2", 0), 0);
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.Port()), 0);
    ASSERT_EQ(net::send(socket.Get(), "ping", 4, 0), 4);

    Datagram datagram;
    ASSERT_TRUE(peer.Receive(&datagram));
    EXPECT_EQ(datagram.data, "ping");
    EXPECT_EQ(datagram.fromAddress, "127.0.0.2");
    EXPECT_EQ(datagram.fromPort, socket.LocalPort());

    ASSERT_TRUE(peer.SendTo("pong!", "127.0.0.2", socket.LocalPort()));
    char buffer[16] = {};
    net::sockaddr_in from{};
    int fromLength = sizeof(from);
    // The result is the datagram's own length, 5, and not the 16 bytes of the buffer.
    ASSERT_EQ(net::recvfrom(socket.Get(), buffer, sizeof(buffer), 0,
                            reinterpret_cast<net::sockaddr*>(&from), &fromLength),
              5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");
    EXPECT_EQ(from.sin_addr.s_addr, net::inet_addr("127.0.0.1"));
    EXPECT_EQ(net::ntohs(from.sin_port), peer.Port());
}

TEST(NetWinsockTest, DatagramLongerThanTheBufferIsMessageSizeAndLost) {
    UdpPeer peer;
    Socket socket(net::SOCK_DGRAM, net::IPPROTO_UDP);
    ASSERT_EQ(socket.Bind("127.0.0.2", 0), 0);
    ASSERT_TRUE(peer.SendTo(std::string(100, 'x'), "127.0.0.2", socket.LocalPort()));
    // Sent before anything is received, so the second datagram is already queued when the first is
    // cut.
    ASSERT_TRUE(peer.SendTo("next", "127.0.0.2", socket.LocalPort()));

    char buffer[10] = {};
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), -WSAEMSGSIZE);
    EXPECT_EQ(net::WSAGetLastError(), WSAEMSGSIZE);
    // The buffer is filled with the first ten bytes even though the call reports an error.
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(10, 'x'));
    // The rest of the long datagram is gone; the next one arrives whole.
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "next");
}

// An empty queue is reported as an error, not as 0, which would look like an empty datagram.
TEST(NetWinsockTest, NonBlockingReceiveWithNothingWaitingWouldBlock) {
    Socket socket(net::SOCK_DGRAM, net::IPPROTO_UDP);
    ASSERT_EQ(socket.Bind("127.0.0.2", 0), 0);
    ASSERT_EQ(socket.SetNonBlocking(), 0);
    char buffer[8];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), -WSAEWOULDBLOCK);
    EXPECT_EQ(net::WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST(NetWinsockTest, DatagramToAPortWithNoListenerResetsTheSocketAsWinsockDoes) {
    Socket socket(net::SOCK_DGRAM, net::IPPROTO_UDP);
    ASSERT_EQ(socket.Connect("127.0.0.1", nubrix::test::UnusedPort(net::SOCK_DGRAM)), 0);
    ASSERT_EQ(socket.SetNonBlocking(), 0);
    // The send itself succeeds. That nobody listens becomes known only afterwards, and a later
    // receive reports it, hence the polling below.
    ASSERT_EQ(net::send(socket.Get(), "x", 1, 0), 1);
    char buffer[8];
    EXPECT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), -WSAECONNRESET);
}

// When portTaken is set, the port of a live listener is used; otherwise port 0, so that only the
// address can make the bind fail.
struct BindCase {
    const char* name;
    const char* address;
    bool portTaken;
    int expected;
};

const BindCase kBindCases[] = {
    {"Free", "127.0.0.2", false, 0},
    {"PortInUse", "127.0.0.1", true, -WSAEADDRINUSE},
    {"AddressNotOnThisMachine", "192.0.2.1", false, -WSAEADDRNOTAVAIL},
};

class NetBindTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(NetBindTest, BindReportsTheWinsockError) {
    // Created for every case, though only PortInUse needs its port.
    TcpListener listener;
    Socket socket(net::SOCK_STREAM, net::IPPROTO_TCP);
    const int result = socket.Bind(GetParam().address, GetParam().portTaken ? listener.Port() : 0);
    EXPECT_EQ(result, GetParam().expected);
    if (result < 0) {
        // The return value is negative while the last error is positive: -WSAEADDRINUSE here,
        // WSAEADDRINUSE there.
        EXPECT_EQ(net::WSAGetLastError(), -GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetBindTest, ::testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetWinsockTest, SocketsThatReuseAddressesStillGetPortsOfTheirOwn) {
    // Enough sockets that, were the ephemeral port drawn among ports such sockets hold,
    // two of them would all but surely share one.
    constexpr int kSockets = 800;
    // The sockets are kept open to the end, since a closed one would free its port for rightful
    // reuse. On Linux's default range of 28,232 ports, 800 sockets form 319,600 pairs, so random
    // drawing with sharing would give about eleven clashes.
    std::vector<std::unique_ptr<Socket>> sockets;
    std::set<std::uint16_t> ports;
    const int on = 1;
    for (int i = 0; i < kSockets; ++i) {
        auto socket = std::make_unique<Socket>(net::SOCK_DGRAM, net::IPPROTO_UDP);
        // Must come before the bind, as the option affects how the port is taken.
        ASSERT_EQ(net::setsockopt(socket->Get(), net::SOL_SOCKET, net::SO_REUSEADDR,
                                  reinterpret_cast<const char*>(&on), sizeof(on)),
                  0);
        ASSERT_EQ(socket->Bind("127.0.0.2", 0), 0);
        // The insertion reports false when the port is already in the set.
        EXPECT_TRUE(ports.insert(socket->LocalPort()).second) << socket->LocalPort();
        sockets.push_back(std::move(socket));
    }
    int value = 0;
    int length = sizeof(value);
    ASSERT_EQ(net::getsockopt(sockets.back()->Get(), net::SOL_SOCKET, net::SO_REUSEADDR,
                              reinterpret_cast<char*>(&value), &length),
              0);
    // A set option may read back as any nonzero value, so it is not compared with 1.
    EXPECT_NE(value, 0);
    // A port asked for by number may still be shared, as Winsock lets it be.
    Socket sharing(net::SOCK_DGRAM, net::IPPROTO_UDP);
    ASSERT_EQ(net::setsockopt(sharing.Get(), net::SOL_SOCKET, net::SO_REUSEADDR,
                              reinterpret_cast<const char*>(&on), sizeof(on)),
              0);
    EXPECT_EQ(sharing.Bind("127.0.0.2", sockets.front()->LocalPort()), 0);
}

// Both directions must name the missing connection as the error. The receive returns at once
// although the socket is in blocking mode.
TEST(NetWinsockTest, TransferOnATcpSocketThatNeverConnectedIsNotConnected) {
    Socket socket(net::SOCK_STREAM, net::IPPROTO_TCP);
    char buffer[4];
    EXPECT_EQ(net::send(socket.Get(), "x", 1, 0), -WSAENOTCONN);
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), -WSAENOTCONN);
}

TEST(NetWinsockTest, ReceiveAfterThePeerResetIsConnectionReset) {
    TcpListener listener;
    Socket socket(net::SOCK_STREAM, net::IPPROTO_TCP);
    ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port()), 0);
    nubrix::test::TcpConnection accepted = listener.Accept();
    ASSERT_TRUE(accepted.IsValid());
    // The connection is accepted first, so the reset ends an established connection; an orderly
    // close would make the receive return 0 instead.
    accepted.Reset();
    char buffer[4];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), -WSAECONNRESET);
}

// The event-driven connect, as the program waits for it.
struct ConnectOutcome {
    // The defaults mean failure: a wait that failed, no events, and an error that is neither
    // success nor a Winsock code. A field left unfilled cannot pass for a successful connect.
    DWORD waited = net::WSA_WAIT_FAILED;
    long events = 0;
    int error = -1;
};

ConnectOutcome ConnectAndWait(Socket& socket, std::uint16_t port, DWORD timeoutMs) {
    ConnectOutcome outcome;
    // Without this the connect would block until it is decided, and the timeout would have no
    // effect.
    EXPECT_EQ(socket.SetNonBlocking(), 0);
    const int started = socket.Connect("127.0.0.1", port);
    // A loopback connect may finish at once or still be under way; both are proper starts.
    EXPECT_TRUE(started == 0 || started == -WSAEWOULDBLOCK) << started;
    const net::WSAEVENT event = net::WSACreateEvent();
    EXPECT_NE(event, net::WSA_INVALID_EVENT);
    // Selected after the connect has begun, so a result that is already in must still be
    // signalled.
    EXPECT_EQ(net::WSAEventSelect(socket.Get(), event, net::FD_CONNECT), 0);
    outcome.waited = net::WSAWaitForMultipleEvents(1, &event, FALSE, timeoutMs, FALSE);
    net::WSANETWORKEVENTS events{};
    // Read even after a timeout, when the record must be empty. The event says only that something
    // happened; the outcome is in this record.
    EXPECT_EQ(net::WSAEnumNetworkEvents(socket.Get(), event, &events), 0);
    outcome.events = events.lNetworkEvents;
    outcome.error = events.iErrorCode[net::FD_CONNECT_BIT];
    // Ends the link between socket and event before the event is closed.
    EXPECT_EQ(net::WSAEventSelect(socket.Get(), event, 0), 0);
    EXPECT_TRUE(net::WSACloseEvent(event));
    return outcome;
}

TEST(NetWinsockTest, ConnectEventReportsSuccess) {
    TcpListener listener;
    Socket socket(net::SOCK_STREAM, net::IPPROTO_TCP);
    const ConnectOutcome outcome = ConnectAndWait(socket, listener.Port(), 2000);
    EXPECT_EQ(outcome.waited, net::WSA_WAIT_EVENT_0);
    EXPECT_EQ(outcome.events, net::FD_CONNECT);
    EXPECT_EQ(outcome.error, 0);
}

// A refusal is delivered like a success: the wait ends and FD_CONNECT is recorded. Only the error
// code tells the two apart, so callers must check it.
TEST(NetWinsockTest, ConnectEventReportsRefusalWhenNothingListens) {
    Socket socket(net::SOCK_STREAM, net::IPPROTO_TCP);
    const ConnectOutcome outcome =
        ConnectAndWait(socket, nubrix::test::UnusedPort(net::SOCK_STREAM), 2000);
    EXPECT_EQ(outcome.waited, net::WSA_WAIT_EVENT_0);
    EXPECT_EQ(outcome.events, net::FD_CONNECT);
    EXPECT_EQ(outcome.error, WSAECONNREFUSED);
}

TEST(NetWinsockTest, UnansweredConnectTimesOutWithNoEventRecorded) {
    TcpListener listener(0);
    // With the listener's queue full, a further connect gets neither an acceptance nor a refusal.
    listener.FillBacklog();
    Socket socket(net::SOCK_STREAM, net::IPPROTO_TCP);
    // Nothing will answer, so the full 200 ms pass; a longer limit would only slow the test.
    const ConnectOutcome outcome = ConnectAndWait(socket, listener.Port(), 200);
    EXPECT_EQ(outcome.waited, net::WSA_WAIT_TIMEOUT);
    EXPECT_EQ(outcome.events, 0);
}

TEST(NetWinsockTest, WaitOnAClosedEventFails) {
    const net::WSAEVENT event = net::WSACreateEvent();
    ASSERT_TRUE(net::WSACloseEvent(event));
    // Even with a timeout of 0 the bad handle is reported as a failure, not as a timeout.
    EXPECT_EQ(net::WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), net::WSA_WAIT_FAILED);
    EXPECT_EQ(net::WSAGetLastError(), WSA_INVALID_HANDLE);
    EXPECT_FALSE(net::WSACloseEvent(event));
}

TEST(NetWinsockTest, OptionsReadBackAndUnknownOnesAreRefused) {
    Socket socket(net::SOCK_DGRAM, net::IPPROTO_UDP);
    const int on = 1;
    EXPECT_EQ(net::setsockopt(socket.Get(), net::SOL_SOCKET, net::SO_REUSEADDR,
                              reinterpret_cast<const char*>(&on), sizeof(on)),
              0);
    int value = 0;
    int length = sizeof(value);
    ASSERT_EQ(net::getsockopt(socket.Get(), net::SOL_SOCKET, net::SO_REUSEADDR,
                              reinterpret_cast<char*>(&value), &length),
              0);
    EXPECT_NE(value, 0);
    // The length still holds the size of an int from the call before, as the option needs.
    ASSERT_EQ(net::getsockopt(socket.Get(), net::SOL_SOCKET, net::SO_SNDBUF,
                              reinterpret_cast<char*>(&value), &length),
              0);
    // The system chooses the buffer size, so only its sign can be checked.
    EXPECT_GT(value, 0);
    EXPECT_EQ(net::setsockopt(socket.Get(), net::SOL_SOCKET, 0x7777,
                              reinterpret_cast<const char*>(&on), sizeof(on)),
              -WSAENOPROTOOPT);
}

// Uses the raw handle, because the wrapper would close it once more at the end.
TEST(NetWinsockTest, CloseTwiceIsNotASocket) {
    const net::SOCKET socket = net::socket(net::AF_INET, net::SOCK_DGRAM, net::IPPROTO_UDP);
    ASSERT_NE(socket, net::INVALID_SOCKET);
    EXPECT_EQ(net::closesocket(socket), 0);
    EXPECT_EQ(net::closesocket(socket), -WSAENOTSOCK);
}

TEST(NetWinsockTest, StartupNeedsVersionTwoAndCleanupNeedsAStartup) {
    net::WSADATA data{};
    // The startup returns its error as a positive code, unlike the socket calls. Since it failed,
    // it does not count as a startup to be cleaned up.
    EXPECT_EQ(net::WSAStartup(net::MAKEWORD(1, 1), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(net::WSAStartup(net::MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, net::MAKEWORD(2, 2));
    EXPECT_EQ(net::WSACleanup(), 0);
    // The one successful startup is used up by the first cleanup, so the second has nothing to
    // undo.
    EXPECT_EQ(net::WSACleanup(), -WSANOTINITIALISED);
}

struct DottedCase {
    const char* text;
    std::uint32_t hostOrder;  // INADDR_NONE for a text that is no address
};

const DottedCase kDottedCases[] = {
    {"127.0.0.1", 0x7F000001},
    {"192.168.1.20", 0xC0A80114},
    {"0.0.0.0", 0},
    {"", net::INADDR_NONE},
    {"server.example", net::INADDR_NONE},
    {"256.1.1.1", net::INADDR_NONE},
};

TEST(NetWinsockTest, DottedAddressesConvertBothWays) {
    for (const DottedCase& c : kDottedCases) {
        const std::uint32_t address = net::inet_addr(c.text);
        // INADDR_NONE has all bits set and reads the same in either byte order, so the conversion
        // is harmless for the refused texts.
        EXPECT_EQ(address, net::htonl(c.hostOrder)) << c.text;
        // Refused texts have no way back: INADDR_NONE would print as an address, not as the text
        // given.
        if (c.hostOrder != net::INADDR_NONE) {
            EXPECT_STREQ(net::inet_ntoa(net::in_addr{address}), c.text);
        }
    }
    EXPECT_EQ(net::inet_addr(nullptr), net::INADDR_NONE);
}

// Starts from all zeros, so the fields that are not set carry no stray values into the lookup.
net::addrinfo Ipv4StreamHints() {
    net::addrinfo hints{};
    hints.ai_family = net::AF_INET;
    hints.ai_socktype = net::SOCK_STREAM;
    hints.ai_protocol = net::IPPROTO_TCP;
    return hints;
}

TEST(NetWinsockTest, GetAddrInfoResolvesLocalhostToLoopback) {
    const net::addrinfo hints = Ipv4StreamHints();
    net::addrinfo* found = nullptr;
    ASSERT_EQ(net::getaddrinfo("localhost", nullptr, &hints, &found), 0);
    ASSERT_NE(found, nullptr);
    net::sockaddr_in address;
    // Checked before the copy, which reads exactly this many bytes.
    ASSERT_EQ(found->ai_addrlen, sizeof(address));
    std::memcpy(&address, found->ai_addr, sizeof(address));
    EXPECT_EQ(address.sin_family, net::AF_INET);
    // Only the top byte is compared, as the whole 127 network is loopback and the name may map to
    // any address in it.
    EXPECT_EQ(net::ntohl(address.sin_addr.s_addr) >> 24, 127u);
    net::freeaddrinfo(found);
}

// The .invalid ending is reserved and never resolves. Which error comes back depends on the
// resolver at hand, so three are accepted, but the result pointer must stay null: there is nothing
// to free.
TEST(NetWinsockTest, GetAddrInfoFailsForANameThatCannotExist) {
    const net::addrinfo hints = Ipv4StreamHints();
    net::addrinfo* found = nullptr;
    const int error = net::getaddrinfo("nubrix-test.invalid", nullptr, &hints, &found);
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_DATA)
        << error;
    EXPECT_EQ(found, nullptr);
}

TEST(NetWinsockTest, GetAddrInfoKnowsIpv4Only) {
    net::addrinfo hints = Ipv4StreamHints();
    // Leaving the family open is refused outright, even for a name that resolves, so callers have
    // to ask for AF_INET.
    hints.ai_family = net::AF_UNSPEC;
    net::addrinfo* found = nullptr;
    EXPECT_EQ(net::getaddrinfo("localhost", nullptr, &hints, &found), WSAEAFNOSUPPORT);
}

}  // namespace
