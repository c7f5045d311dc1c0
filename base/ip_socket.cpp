/*
 * Drives one IPv4 socket through creating, binding, connecting and closing, with a word of
 * permission flags deciding which step may follow. Create opens the handle and grants close,
 * connect and bind; Bind uses up its own permission, and a completed connect grants send and
 * receive. The addresses must be set before Bind and Connect, which read them from the stored
 * structures. Close puts the flags back to create-only, so that after a successful close the same
 * object can be opened again.
 */
#include "base/ip_socket.h"

#include <cstring>

#include "base/debug_print.h"

namespace net = nubrix::net;

namespace {

// A server that has not answered a connect by then is treated as unreachable.
constexpr DWORD kConnectTimeoutMs = 2000;

constexpr int kTcpReceiveBufferSize = 8192;
constexpr int kUdpReceiveBufferSize = 65536;
// Covers IPSO_CONNECT (0x100) and IPSO_BIND (0x200), which a finished bind or connect clears; the
// close, send and receive flags lie outside it.
constexpr std::uint32_t kOpenFlagsMask = 0x0000FF00;
constexpr int kSocketAddressLength = sizeof(net::SOCKADDR_STORAGE);

// Copies the bytes instead of casting the pointer, which respects the aliasing rules. Zeroed
// storage reads as address 0, port 0.
net::sockaddr_in ReadIpv4(const net::SOCKADDR_STORAGE& storage) {
    net::sockaddr_in address;
    std::memcpy(&address, &storage, sizeof(address));
    return address;
}

void WriteIpv4(std::uint32_t hostAddress, std::uint16_t port, net::SOCKADDR_STORAGE* storage) {
    *storage = net::SOCKADDR_STORAGE{};
    // Returning here leaves the family at 0 instead of AF_INET, and that is how Bind, Connect and
    // Send recognise an unusable address.
    if (hostAddress == net::INADDR_NONE) {
        return;
    }
    net::sockaddr_in address{};
    address.sin_family = net::AF_INET;
    address.sin_port = net::htons(port);
    address.sin_addr.s_addr = net::htonl(hostAddress);
    std::memcpy(storage, &address, sizeof(address));
}

// Cancels the event selection and closes the event, however the wait ended.
class ConnectEvent {
public:
    ConnectEvent(net::SOCKET socket, net::WSAEVENT event) : m_socket(socket), m_event(event) {}
    // The selection is cancelled first because it still refers to the event that is closed next.
    ~ConnectEvent() {
        net::WSAEventSelect(m_socket, m_event, 0);
        net::WSACloseEvent(m_event);
    }
    ConnectEvent(const ConnectEvent&) = delete;
    ConnectEvent& operator=(const ConnectEvent&) = delete;

private:
    net::SOCKET m_socket;
    net::WSAEVENT m_event;
};

}  // namespace

CIpSocket2::CIpSocket2() {
    net::WSADATA data;
    // Winsock counts these calls, and the destructor's WSACleanup balances this one, so the end of
    // one object does not shut the library down for the others.
    const int result = net::WSAStartup(net::MAKEWORD(2, 2), &data);
    if (result != 0) {
        DebugPrint("ERROR: WSAStartup() failed (0x%x)", result);
    }
}

CIpSocket2::~CIpSocket2() {
    if (m_hSocket.load(std::memory_order_relaxed) != net::INVALID_SOCKET) {
        DebugPrint("WARNING: Closing socket from destructor");
        Close();
    }
    if (net::WSACleanup() < 0) {
        DebugPrint("ERROR: WSACleanup() failed (0x%x)", net::WSAGetLastError());
    }
}

void CIpSocket2::Create(int type, int protocol) {
    const net::SOCKET existing = m_hSocket.load(std::memory_order_relaxed);
    std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed);
    // Refusing here keeps a live handle from being overwritten and leaked.
    if (existing != net::INVALID_SOCKET || (flags & IPSO_CREATE) == 0) {
        DebugPrint(
            "ERROR: Create failed ... Socket not invalid (0x%x) or operation not allowed (0x%0x)",
            existing, flags);
        return;
    }
    const net::SOCKET socket = net::socket(net::AF_INET, type, protocol);
    if (socket == net::INVALID_SOCKET) {
        DebugPrint(
            "ERROR: Create failed (%d) ... Unable to create socket for specified type (%d) and "
            "protocol (%d)",
            net::WSAGetLastError(), type, protocol);
        return;
    }
    m_hSocket.store(socket, std::memory_order_relaxed);
    m_nSocketType = type;
    m_nProtocol = protocol;
    // For TCP and UDP alike the flags go from 0x1 to 0x302: create is gone, while close, connect
    // and bind are allowed. Sending waits for a successful connect; receiving does too, unless
    // OpenUdp grants it to a bound socket.
    flags &= ~IPSO_CREATE;
    if (protocol == 0 || protocol == net::IPPROTO_TCP) {
        std::strcpy(m_szProtocolName, "TCP");
        flags |= IPSO_CLOSE | IPSO_CONNECT | IPSO_BIND;
        m_nReceiveBufferSize = kTcpReceiveBufferSize;
    } else if (protocol == net::IPPROTO_UDP) {
        std::strcpy(m_szProtocolName, "UDP");
        flags |= IPSO_CLOSE | IPSO_CONNECT | IPSO_BIND;
        m_nReceiveBufferSize = kUdpReceiveBufferSize;
    }
    m_dwFlags.store(flags, std::memory_order_relaxed);
    SetReceiveBufferSize(m_nReceiveBufferSize);
    int sendBufferSize = 0;
    int length = sizeof(sendBufferSize);
    // The system's send buffer size is read, not set; Send offers at most this many bytes in one
    // call.
    if (net::getsockopt(socket, net::SOL_SOCKET, net::SO_SNDBUF,
                        reinterpret_cast<char*>(&sendBufferSize), &length) < 0) {
        DebugPrint("ERROR: %s Socket failed to get send buffer size (%d)", m_szProtocolName,
                   net::WSAGetLastError());
        sendBufferSize = 0;
    }
    m_nSendBufferSize = sendBufferSize;
}

void CIpSocket2::Bind() {
    const net::SOCKET socket = m_hSocket.load(std::memory_order_relaxed);
    const std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed);
    if (socket == net::INVALID_SOCKET || (flags & IPSO_BIND) == 0 ||
        m_localAddress.ss_family != net::AF_INET) {
        return;
    }
    if (net::bind(socket, reinterpret_cast<const net::sockaddr*>(&m_localAddress),
                  kSocketAddressLength) < 0) {
        DebugPrint("Socket listen error: %d", net::WSAGetLastError());
        return;
    }
    // Clears both open permissions and gives connect back: 0x302 becomes 0x102, so a second Bind
    // is refused while Connect may still run.
    m_dwFlags.store((flags & ~kOpenFlagsMask) | IPSO_CONNECT, std::memory_order_relaxed);
}

int CIpSocket2::Connect() {
    const net::SOCKET socket = m_hSocket.load(std::memory_order_relaxed);
    const std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed);
    if (socket == net::INVALID_SOCKET || (flags & IPSO_CONNECT) == 0 ||
        m_remoteAddress.ss_family != net::AF_INET) {
        DebugPrint(
            "ERROR: Connect failed ... Socket not invalid (0x%x) or operation not allowed (0x%0x) "
            "or !AF_INET",
            socket, flags);
        return -1;
    }
    // Errors come back as negated WSA numbers. A non-blocking socket answers -WSAEWOULDBLOCK while
    // the TCP handshake is still running, and WaitForConnect then waits for the outcome.
    const int result = net::WSAConnect(socket, RemoteSockaddr(), kSocketAddressLength);
    if (result == 0) {
        MarkConnected();
        return 0;
    }
    if (result != -WSAEWOULDBLOCK) {
        DebugPrint("Socket send error: %d", -result);
        return -1;
    }
    return WaitForConnect(socket);
}

int CIpSocket2::WaitForConnect(net::SOCKET socket) {
    const net::WSAEVENT event = net::WSACreateEvent();
    if (event == net::WSA_INVALID_EVENT) {
        DebugPrint("ERROR: WSACreateEvent failed (0x%0x)", net::WSAGetLastError());
        return -1;
    }
    // Constructed before the selection is made, so that each return below, failures included,
    // cancels it and closes the event.
    const ConnectEvent selection(socket, event);
    if (net::WSAEventSelect(socket, event, net::FD_CONNECT) < 0) {
        DebugPrint("ERROR: WSAEventSelect failed (0x%0x)", net::WSAGetLastError());
        return -1;
    }
    const DWORD waited = net::WSAWaitForMultipleEvents(1, &event, FALSE, kConnectTimeoutMs, FALSE);
    if (waited == net::WSA_WAIT_FAILED) {
        DebugPrint("ERROR: WSAWaitForMultipleEvents failed (0x%0x)", net::WSAGetLastError());
        return -1;
    }
    if (waited != net::WSA_WAIT_EVENT_0) {
        return -1;  // time-out
    }
    net::WSANETWORKEVENTS events;
    // A signalled event only says that the attempt has ended. A refused connection signals it too
    // and leaves its error in the FD_CONNECT slot of iErrorCode, so success needs both the event
    // bit and a zero there.
    if (net::WSAEnumNetworkEvents(socket, event, &events) < 0 ||
        (events.lNetworkEvents & net::FD_CONNECT) == 0 ||
        events.iErrorCode[net::FD_CONNECT_BIT] != 0) {
        return -1;
    }
    MarkConnected();
    return 0;
}

void CIpSocket2::MarkConnected() {
    // Starting from 0x302, TCP ends at 0x5000002 and can no longer bind or connect, while UDP ends
    // at 0x5000102.
    std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed) & ~kOpenFlagsMask;
    if (m_nProtocol == net::IPPROTO_UDP) {
        flags |= IPSO_CONNECT;  // a UDP socket may connect elsewhere later
    }
    m_dwFlags.store(flags | IPSO_SEND | IPSO_RECEIVE, std::memory_order_relaxed);
}

void CIpSocket2::SetLocalAddress(std::uint32_t hostAddress, std::uint16_t port) {
    WriteIpv4(hostAddress, port, &m_localAddress);
}

void CIpSocket2::SetRemoteAddress(std::uint32_t hostAddress, std::uint16_t port) {
    WriteIpv4(hostAddress, port, &m_remoteAddress);
}

int CIpSocket2::SetReceiveBufferSize(int size) {
    // Receive also uses this value as the upper limit of a single read.
    m_nReceiveBufferSize = size;
    if (net::setsockopt(m_hSocket.load(std::memory_order_relaxed), net::SOL_SOCKET, net::SO_RCVBUF,
                        reinterpret_cast<const char*>(&size), sizeof(size)) < 0) {
        DebugPrint("ERROR: %s Socket failed to set receive buffer size (%d)", m_szProtocolName,
                   net::WSAGetLastError());
        return -1;
    }
    return 0;
}

void CIpSocket2::SetNonBlocking(bool nonBlocking) {
    std::uint32_t mode = nonBlocking ? 1 : 0;
    if (net::ioctlsocket(m_hSocket.load(std::memory_order_relaxed), net::FIONBIO, &mode) < 0) {
        DebugPrint("Error changing socket to non-blocking: %d", net::WSAGetLastError());
    }
}

// Affects only a bind that comes later, so CreateBound calls it between Create and Bind.
void CIpSocket2::SetReuseAddress() {
    const int on = 1;
    if (net::setsockopt(m_hSocket.load(std::memory_order_relaxed), net::SOL_SOCKET,
                        net::SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on)) < 0) {
        DebugPrint("ERROR: %s Socket failed to set reuse address flag (%d)", m_szProtocolName,
                   net::WSAGetLastError());
    }
}

void CIpSocket2::Close() {
    const net::SOCKET socket = m_hSocket.load(std::memory_order_relaxed);
    const std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed);
    if (socket == net::INVALID_SOCKET || (flags & IPSO_CLOSE) == 0) {
        DebugPrint("ERROR: Socket invalid (%d) or IPSO_CLOSE not supported: %d!", socket, flags);
        return;
    }
    // A TCP socket whose connect failed has neither flag and skips the shutdown, as there is no
    // connection to end.
    if (m_nProtocol == net::IPPROTO_TCP && (flags & (IPSO_SEND | IPSO_RECEIVE)) != 0) {
        const int how = (flags & IPSO_SEND) != 0 ? net::SD_BOTH : net::SD_RECEIVE;
        if (net::shutdown(socket, how) < 0) {
            DebugPrint("ERROR: %s Socket shutdown failed: %d!", m_szProtocolName,
                       net::WSAGetLastError());
        }
    }
    // Dropping the permissions before the handle is closed makes later Send and Receive calls
    // refuse. The flow is left while the handle is still open.
    m_dwFlags.store(IPSO_CREATE, std::memory_order_relaxed);
    RemoveSocketFromFlow();
    if (net::closesocket(socket) < 0) {
        DebugPrint("ERROR: Socket close failed: %d!", net::WSAGetLastError());
        return;
    }
    // Create accepts the object again only once the handle reads INVALID_SOCKET.
    m_hSocket.store(net::INVALID_SOCKET, std::memory_order_relaxed);
    m_nSocketType = 0;
    m_nProtocol = 0;
}

std::uint32_t CIpSocket2::GetRemoteAddress() const {
    return ReadIpv4(m_remoteAddress).sin_addr.s_addr;
}

std::uint16_t CIpSocket2::GetRemotePort() const {
    return net::ntohs(ReadIpv4(m_remoteAddress).sin_port);
}

std::uint32_t CIpSocket2::GetLocalAddress() const {
    return net::ntohl(ReadIpv4(m_localAddress).sin_addr.s_addr);
}

std::uint16_t CIpSocket2::GetLocalPort() const {
    // After a bind to port 0 this is the port the system picked, because CreateBound lets
    // getsockname rewrite m_localAddress.
    return net::ntohs(ReadIpv4(m_localAddress).sin_port);
}

const net::sockaddr* CIpSocket2::RemoteSockaddr() const {
    return reinterpret_cast<const net::sockaddr*>(&m_remoteAddress);
}
