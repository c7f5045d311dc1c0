// Send and receive: called by the audio threads (one sends, one receives at the same
// time) and the connection thread. No allocation; a trace only on a fault.
#include "base/ip_socket.h"

#include <algorithm>
#include <cstdint>

#include "base/debug_print.h"

namespace net = nubrix::net;

int CIpSocket2::Receive(BYTE* buffer, int length) {
    const net::SOCKET socket = m_hSocket.load(std::memory_order_relaxed);
    const std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed);
    // IPSO_RECEIVE comes from a connect or from OpenUdp with a local address, and Close removes
    // it, so a call after Close ends here.
    if (socket == net::INVALID_SOCKET || buffer == nullptr || length == 0 ||
        (flags & IPSO_RECEIVE) == 0) {
        // The pointer as the 32-bit program printed it.
        DebugPrint(
            "Receive():  Invalid Socket (%d) or Invalid Operation (0x%x) or Invalid Buffer Ptr "
            "(0x%x) or Invlalid Packet Length (%d)",
            socket, flags,
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer) & 0xFFFFFFFFu), length);
        return 0;
    }
    // With the limit at 8192, a request for 20000 bytes asks for 8192, and the rest needs further
    // calls.
    const int received = net::recvfrom(socket, reinterpret_cast<char*>(buffer),
                                       std::min(length, m_nReceiveBufferSize), 0, nullptr, nullptr);
    // Reports a datagram longer than the room offered; the negated number still goes to the
    // caller.
    if (received == -WSAEMSGSIZE) {
        DebugPrint(
            "ERROR: %s Socket recvfrom() returned WSAEMSGSIZE ... Bytes Received = %d, Buffer "
            "Length = %d, RCVBUF = %d",
            m_szProtocolName, -1, length, m_nReceiveBufferSize);
    }
    return received;
}

int CIpSocket2::Send(const BYTE* data, int length) {
    const net::SOCKET socket = m_hSocket.load(std::memory_order_relaxed);
    const std::uint32_t flags = m_dwFlags.load(std::memory_order_relaxed);
    if (socket == net::INVALID_SOCKET || data == nullptr || length == 0 ||
        (flags & IPSO_SEND) == 0 || m_remoteAddress.ss_family != net::AF_INET) {
        return -1;
    }
    // The trace below compares with this reduced request, not with length, so a caller must check
    // the returned count to learn whether everything went out.
    const int request = std::min(length, m_nSendBufferSize);
    const int sent = net::send(socket, reinterpret_cast<const char*>(data), request, 0);
    // A full send buffer is ordinary on a non-blocking socket, so this result skips the error
    // trace.
    if (sent == -WSAEWOULDBLOCK) {
        return sent;
    }
    if (sent < 0) {
        DebugPrint("Socket send error: %d", -sent);
        return sent;
    }
    if (sent < request) {
        DebugPrint("Entire message not sent!!!");
    }
    return sent;
}
