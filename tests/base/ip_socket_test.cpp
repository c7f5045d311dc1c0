/*
 * Exercises the UDP and TCP socket class over loopback against small test peers, checking results,
 * trace lines and the service marking of outgoing packets. Sockets are non-blocking, so receives
 * are polled, and errors from a receive come back as negated Winsock codes. The trace capture and
 * the UDP server belong to the fixture and exist before any socket does, which lets tests see the
 * lines written during construction. Clearing the capture first limits a check to what follows.
 */
#include "base/ip_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/qos/qos2.h"
#include "platform/win32/time.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/loopback_peer.h"

namespace {

namespace net = nubrix::net;
using nubrix::test::Datagram;
using nubrix::test::TcpConnection;
using nubrix::test::TcpListener;
using nubrix::test::UdpPeer;

// The code point fills the upper six bits of the type-of-service byte, hence the shift by two:
// 0x38 becomes 0xE0 and, below, 0x28 becomes 0xA0.
constexpr int kVoiceTos = 0x38 << 2;
constexpr int kAudioVideoTos = 0x28 << 2;

const BYTE* Bytes(const char* text) {
    return reinterpret_cast<const BYTE*>(text);
}

// Polls the non-blocking socket until something other than "would block" comes.
int ReceiveWithin2s(CIpSocket& socket, BYTE* buffer, int length) {
    int result = -WSAEWOULDBLOCK;
    // At most 200 tries with 10 ms between them. Any other result ends the loop, including 0,
    // which a TCP socket gives once its peer has closed.
    for (int i = 0; i < 200 && result == -WSAEWOULDBLOCK; ++i) {
        result = socket.Receive(buffer, length);
        if (result == -WSAEWOULDBLOCK) {
            Sleep(10);
        }
    }
    return result;
}

class IpSocketTest : public ::testing::Test {
protected:
    // The audio socket as the login opens it: client on 127.0.0.2, server on 127.0.0.1.
    void OpenAudioSocket(CIpSocket& socket) {
        // Local port 0 lets the system choose, so the server learns the port from the first
        // datagram. A failed assertion here leaves just this helper, and the calling test carries
        // on.
        ASSERT_EQ(socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", m_server.Port()), 0);
    }

    nubrix::test::DebugOutputCapture m_trace;
    UdpPeer m_server;
};

TEST_F(IpSocketTest, AudioSocketCarriesDatagramsBothWaysMarkedAsVoice) {
    CIpSocket socket;
    OpenAudioSocket(socket);
    EXPECT_EQ(socket.Send(Bytes("hello"), 5), 5);

    Datagram datagram;
    ASSERT_TRUE(m_server.Receive(&datagram));
    EXPECT_EQ(datagram.data, "hello");
    EXPECT_EQ(datagram.typeOfService, kVoiceTos);
    EXPECT_EQ(datagram.fromAddress, "127.0.0.2");

    ASSERT_TRUE(m_server.SendTo("reply", "127.0.0.2", datagram.fromPort));
    BYTE buffer[1948];
    ASSERT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "reply");
}

TEST_F(IpSocketTest, ReceiveWithNothingWaitingWouldBlockWithoutATrace) {
    CIpSocket socket;
    OpenAudioSocket(socket);
    // Drops the lines written by the open, so that the check covers the receive alone. An empty
    // socket is the usual outcome of polling and has to stay silent.
    m_trace.Clear();
    BYTE buffer[16];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), -WSAEWOULDBLOCK);
    EXPECT_TRUE(m_trace.Texts().empty());
}

TEST_F(IpSocketTest, DatagramLongerThanTheRequestIsMessageSizeWithItsTrace) {
    CIpSocket socket;
    OpenAudioSocket(socket);
    // The server needs one datagram from the socket to learn which port to answer.
    ASSERT_EQ(socket.Send(Bytes("x"), 1), 1);
    Datagram datagram;
    ASSERT_TRUE(m_server.Receive(&datagram));
    ASSERT_TRUE(m_server.SendTo(std::string(100, 'a'), "127.0.0.2", datagram.fromPort));

    BYTE buffer[10];
    // 100 bytes do not fit the 10-byte buffer, which is reported as an error and not as a
    // shortened read.
    EXPECT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), -WSAEMSGSIZE);
    EXPECT_TRUE(
        m_trace.Contains("ERROR: UDP Socket recvfrom() returned WSAEMSGSIZE ... Bytes Received = "
                         "-1, Buffer Length = 10, RCVBUF = 65536"));
}

TEST_F(IpSocketTest, UdpWithoutRemotePortReceivesButCannotSend) {
    const std::uint16_t port = nubrix::test::UnusedPort(net::SOCK_DGRAM);
    CIpSocket socket;
    // With remote port 0 the open succeeds but the socket has no destination: sending fails
    // quietly, while datagrams from any sender to the bound port still arrive.
    ASSERT_EQ(socket.OpenUdp("127.0.0.2", port, "127.0.0.1", 0), 0);
    m_trace.Clear();
    EXPECT_EQ(socket.Send(Bytes("out"), 3), -1);
    EXPECT_TRUE(m_trace.Texts().empty());

    ASSERT_TRUE(m_server.SendTo("in", "127.0.0.2", port));
    BYTE buffer[16];
    EXPECT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), 2);
}

TEST_F(IpSocketTest, UdpBoundToPortZeroKnowsThePortTheSystemChose) {
    CIpSocket socket;
    ASSERT_EQ(socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", 0), 0);
    const std::uint16_t port = socket.GetLocalPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(m_server.SendTo("in", "127.0.0.2", port));
    BYTE buffer[16];
    EXPECT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), 2);
}

TEST_F(IpSocketTest, SendOnASocketThatWasNeverOpenedFailsWithoutATrace) {
    CIpSocket socket;
    m_trace.Clear();
    EXPECT_EQ(socket.Send(Bytes("x"), 1), -1);
    EXPECT_TRUE(m_trace.Texts().empty());
}

TEST_F(IpSocketTest, ReceiveOfLengthZeroIsRefusedWithItsTrace) {
    CIpSocket socket;
    OpenAudioSocket(socket);
    BYTE buffer[4];
    // The refusal also returns 0, the value that means a closed peer on TCP; here the trace tells
    // them apart. The trace text is compared letter by letter, spelling included.
    EXPECT_EQ(socket.Receive(buffer, 0), 0);
    EXPECT_TRUE(m_trace.Contains("Receive():  Invalid Socket ("));
    EXPECT_TRUE(m_trace.Contains("or Invlalid Packet Length (0)"));
}

TEST_F(IpSocketTest, SecondCreateIsRefusedAndTheSocketStaysUsable) {
    CIpSocket socket;
    OpenAudioSocket(socket);
    // The existing handle is kept and not replaced, so the send below still reaches the server.
    socket.Create(net::SOCK_DGRAM, net::IPPROTO_UDP);
    EXPECT_TRUE(m_trace.Contains("ERROR: Create failed ... Socket not invalid (0x"));
    EXPECT_EQ(socket.Send(Bytes("still"), 5), 5);
}

TEST_F(IpSocketTest, InvalidRemoteTextFailsTheUdpOpen) {
    CIpSocket socket;
    // The remote address has to be numeric text; a host name makes the open return 1 and leaves
    // nothing to send on.
    EXPECT_EQ(socket.OpenUdp("127.0.0.2", 0, "server.example", 5000), 1);
    EXPECT_TRUE(m_trace.Contains("ERROR: Connect failed ... Socket not invalid"));
    EXPECT_TRUE(m_trace.Contains("ERROR: UDP Socket failed to connect ("));
    EXPECT_EQ(socket.Send(Bytes("x"), 1), -1);
}

TEST_F(IpSocketTest, BindToAnAddressNotOnThisMachineIsTracedButDoesNotFailTheOpen) {
    CIpSocket socket;
    // The address is from a range reserved for documentation, so the bind fails with 10049,
    // address not available. The open still returns 0.
    EXPECT_EQ(socket.OpenUdp("192.0.2.1", 0, "127.0.0.1", m_server.Port()), 0);
    EXPECT_TRUE(m_trace.Contains("Socket listen error: 10049"));
}

TEST_F(IpSocketTest, DestructorClosesAnOpenSocketWithAWarning) {
    {
        CIpSocket socket;
        OpenAudioSocket(socket);
        m_trace.Clear();
    }
    // The destructor closes what the owner left open, and reports it as a warning and not as an
    // error.
    EXPECT_TRUE(m_trace.Contains("WARNING: Closing socket from destructor"));
    EXPECT_FALSE(m_trace.Contains("ERROR"));
}

TEST_F(IpSocketTest, TcpClientIsBoundToItsLocalAddressAndMarkedAsAudioVideo) {
    TcpListener server;
    CIpSocket socket;
    ASSERT_EQ(socket.OpenTcpClient("127.0.0.2", 0, "127.0.0.1", server.Port()), 0);
    TcpConnection accepted = server.Accept();
    ASSERT_TRUE(accepted.IsValid());

    EXPECT_EQ(accepted.PeerAddress(), "127.0.0.2");
    // The local address comes back in host byte order but the remote one in network byte order,
    // hence the htonl below.
    EXPECT_EQ(socket.GetLocalAddress(), 0x7F000002u);
    EXPECT_EQ(socket.GetLocalPort(), accepted.PeerPort());
    EXPECT_EQ(socket.GetRemoteAddress(), net::htonl(0x7F000001));
    EXPECT_EQ(socket.GetRemotePort(), server.Port());
    // The marking is read from the client's own descriptor, looked up by its local port, because
    // the socket class is not asked for it.
    const int fd = nubrix::test::FindSocketByLocalPort(socket.GetLocalPort());
    EXPECT_EQ(nubrix::test::TypeOfService(fd), kAudioVideoTos);

    EXPECT_EQ(socket.Send(Bytes("abc"), 3), 3);
    std::string received;
    EXPECT_TRUE(accepted.Read(3, &received));
    EXPECT_EQ(received, "abc");
    ASSERT_TRUE(accepted.Write("xyz"));
    BYTE buffer[16];
    EXPECT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), 3);

    socket.Close();
    EXPECT_TRUE(accepted.WaitForEnd());
    EXPECT_EQ(socket.Send(Bytes("x"), 1), -1);
}

TEST_F(IpSocketTest, TcpReceiveIsZeroOnceThePeerClosed) {
    TcpListener server;
    CIpSocket socket;
    ASSERT_EQ(socket.OpenTcpClient("127.0.0.2", 0, "127.0.0.1", server.Port()), 0);
    {
        // The accepted connection ends with this scope, which closes the server's side before the
        // receive.
        TcpConnection accepted = server.Accept();
        ASSERT_TRUE(accepted.IsValid());
    }
    BYTE buffer[16];
    EXPECT_EQ(ReceiveWithin2s(socket, buffer, sizeof(buffer)), 0);
}

// The two ways a TCP connect can fail: an immediate refusal, or no answer until the open gives up
// by itself.
struct FailedConnectCase {
    const char* name;
    bool unanswered;  // false: nothing listens, so the connect is refused
};

const FailedConnectCase kFailedConnects[] = {{"Refused", false}, {"Unanswered", true}};

class IpSocketFailedConnectTest : public IpSocketTest,
                                  public ::testing::WithParamInterface<FailedConnectCase> {};

TEST_P(IpSocketFailedConnectTest, OpenFailsAndLeavesTheSocketClosed) {
    TcpListener silent(0);
    std::uint16_t port = nubrix::test::UnusedPort(net::SOCK_STREAM);
    if (GetParam().unanswered) {
        // With a backlog of 0 that is already filled, the listener leaves a further connect
        // pending, so it is neither accepted nor refused.
        silent.FillBacklog();
        port = silent.Port();
    }
    CIpSocket socket;
    EXPECT_EQ(socket.OpenTcpClient("127.0.0.2", 0, "127.0.0.1", port), 1);
    EXPECT_EQ(socket.Send(Bytes("x"), 1), -1);

    // Closed means back to the start: the same object opens again.
    TcpListener server;
    m_trace.Clear();
    EXPECT_EQ(socket.OpenTcpClient("127.0.0.2", 0, "127.0.0.1", server.Port()), 0);
    EXPECT_FALSE(m_trace.Contains("ERROR"));
}

INSTANTIATE_TEST_SUITE_P(Cases, IpSocketFailedConnectTest, ::testing::ValuesIn(kFailedConnects),
                         [](const auto& info) { return std::string(info.param.name); });

// The library is loaded when the first socket object is constructed, before any open, and freed
// when the last is destroyed. A second object in between causes neither, so nothing is traced.
TEST_F(IpSocketTest, QwaveIsLoadedWithTheFirstSocketAndFreedWithTheLast) {
    {
        CIpSocket first;
        EXPECT_TRUE(m_trace.Contains("Loaded QWAVE.DLL ..."));
        m_trace.Clear();
        { CIpSocket second; }
        EXPECT_TRUE(m_trace.Texts().empty());
    }
    EXPECT_TRUE(m_trace.Contains("Unloaded QWAVE.DLL ..."));
}

TEST_F(IpSocketTest, WithoutQwaveSocketsOpenWithoutFlowsAndNothingIsTraced) {
    // Must come before the socket is constructed, because that is when the library is loaded. It
    // is set back only after the socket is gone, and ahead of the assertions that could end the
    // test early.
    nubrix::qos::SetQwaveLibraryPresent(false);
    {
        CIpSocket socket;
        OpenAudioSocket(socket);
        EXPECT_EQ(socket.Send(Bytes("plain"), 5), 5);
        socket.Close();
    }
    nubrix::qos::SetQwaveLibraryPresent(true);
    Datagram datagram;
    ASSERT_TRUE(m_server.Receive(&datagram));
    // The marking comes from the library's flows, so without them datagrams leave with type of
    // service 0.
    EXPECT_EQ(datagram.typeOfService, 0);
    EXPECT_TRUE(m_trace.Texts().empty());
}

}  // namespace
