// The two ways the program opens a CIpSocket: the UDP audio socket and the TCP
// client toward the server.
#include "base/ip_socket.h"

#include "base/debug_print.h"

namespace net = nubrix::net;

// Takes the address in network order, as inet_addr gives it, and converts it for SetLocalAddress.
// The returned handle tells that the socket was created, not that it was bound.
net::SOCKET CIpSocket2::CreateBound(int type, int protocol, std::uint32_t localAddress,
                                    std::uint16_t localPort) {
    Create(type, protocol);
    const net::SOCKET socket = m_hSocket.load(std::memory_order_relaxed);
    if (socket == net::INVALID_SOCKET) {
        DebugPrint("ERROR: Failed to create the socket: %ld",
                   static_cast<long>(net::WSAGetLastError()));
        return socket;
    }
    SetReuseAddress();
    if (localAddress != 0) {
        SetLocalAddress(net::ntohl(localAddress), localPort);
        Bind();
        // The port the system chose, so that callers can report it.
        if (localPort == 0) {
            int length = sizeof(m_localAddress);
            if (net::getsockname(socket, reinterpret_cast<net::sockaddr*>(&m_localAddress),
                                 &length) < 0) {
                DebugPrint("***ERROR***: Getsockname() failed ... Error Code: (0x%x)",
                           net::WSAGetLastError());
            }
        }
    }
    return socket;
}

int CIpSocket2::OpenUdp(const char* localAddress, std::uint16_t localPort,
                        const char* remoteAddress, std::uint16_t remotePort) {
    const std::uint32_t local = net::inet_addr(localAddress);
    const std::uint32_t remote = net::inet_addr(remoteAddress);
    const net::SOCKET socket = CreateBound(net::SOCK_DGRAM, net::IPPROTO_UDP, local, localPort);
    if (socket == net::INVALID_SOCKET) {
        return 1;
    }
    if (local != 0) {
        // A bound UDP socket can take datagrams without a connect, which would otherwise be the
        // only step to grant receiving: 0x102 becomes 0x4000102.
        m_dwFlags.fetch_or(IPSO_RECEIVE, std::memory_order_relaxed);
    }
    SetRemoteAddress(net::ntohl(remote), remotePort);
    // With address and port the socket connects, which grants sending, and joins the flow. With a
    // port but no address it joins the flow unconnected. With port 0 it does neither, and sending
    // stays refused.
    if (remote != 0 && remotePort != 0) {
        if (Connect() == -1) {
            DebugPrint("ERROR: %s Socket failed to connect (%d)", m_szProtocolName,
                       net::WSAGetLastError());
            Close();
            return 1;
        }
        AddSocketToFlow(socket, RemoteSockaddr(), QOSTrafficTypeVoice);
    } else if (remotePort != 0) {
        AddSocketToFlow(socket, RemoteSockaddr(), QOSTrafficTypeVoice);
    }
    // Comes after the connect, which for UDP only records the peer and so does not wait even on a
    // blocking socket.
    SetNonBlocking(true);
    return 0;
}

int CIpSocket2::OpenTcpClient(std::uint32_t localAddress, std::uint16_t localPort,
                              std::uint32_t remoteAddress, std::uint16_t remotePort) {
    const net::SOCKET socket =
        CreateBound(net::SOCK_STREAM, net::IPPROTO_TCP, localAddress, localPort);
    if (socket == net::INVALID_SOCKET) {
        return 1;
    }
    SetRemoteAddress(net::ntohl(remoteAddress), remotePort);
    // Must precede Connect: a blocking connect would wait for the system's own time limit, whereas
    // this one returns at once and WaitForConnect bounds the wait.
    SetNonBlocking(true);
    if (Connect() == -1) {
        Close();
        return 1;
    }
    AddSocketToFlow(socket, RemoteSockaddr(), QOSTrafficTypeAudioVideo);
    return 0;
}

int CIpSocket2::OpenTcpClient(const char* localAddress, std::uint16_t localPort,
                              const char* remoteAddress, std::uint16_t remotePort) {
    // A text that is no address becomes 0xFFFFFFFF; as the remote address it makes Connect fail.
    return OpenTcpClient(net::inet_addr(localAddress), localPort, net::inet_addr(remoteAddress),
                         remotePort);
}
