// CIpSocket: the program's one socket type. An IPv4 socket that opens itself as a UDP
// audio socket or as a non-blocking TCP client, lets each operation run only when its
// permission flag is set, and joins a qWAVE flow: voice for audio, audio/video for the
// server connection.
//
// One thread at a time opens, configures and closes a socket; once it is open, one
// thread may send while another receives.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/qwave.h"
#include "platform/net/winsock.h"
#include "platform/win32/types.h"

// Permission flags: which operations the socket's state allows.
constexpr std::uint32_t IPSO_CREATE = 0x1;
constexpr std::uint32_t IPSO_CLOSE = 0x2;
constexpr std::uint32_t IPSO_CONNECT = 0x100;
constexpr std::uint32_t IPSO_BIND = 0x200;
constexpr std::uint32_t IPSO_SEND = 0x1000000;
constexpr std::uint32_t IPSO_RECEIVE = 0x4000000;

class CIpSocket2 : public CQwave {
public:
    CIpSocket2();
    virtual ~CIpSocket2();
    CIpSocket2(const CIpSocket2&) = delete;
    CIpSocket2& operator=(const CIpSocket2&) = delete;

    // Dotted IPv4 texts, ports in host order. A remote port of 0 leaves the socket
    // unconnected (it receives when a local address was bound). 0 success, 1 failure.
    int OpenUdp(const char* localAddress, std::uint16_t localPort, const char* remoteAddress,
                std::uint16_t remotePort);
    // Connects within 2000 ms. Addresses in network order, ports in host order; a local
    // address of 0 leaves the choice to the system. 0 connected, 1 failure.
    int OpenTcpClient(std::uint32_t localAddress, std::uint16_t localPort,
                      std::uint32_t remoteAddress, std::uint16_t remotePort);
    int OpenTcpClient(const char* localAddress, std::uint16_t localPort, const char* remoteAddress,
                      std::uint16_t remotePort);

    // The byte count (for TCP, 0 also when the peer closed), 0 when the socket may not
    // receive, or the negated WSA number (-10035: nothing waiting).
    int Receive(BYTE* buffer, int length);
    // The byte count sent, -1 when the socket may not send, or the negated WSA number
    // (-10035: the send would block).
    int Send(const BYTE* data, int length);
    void Close();

    std::uint32_t GetRemoteAddress() const;  // network order
    std::uint16_t GetRemotePort() const;     // host order
    std::uint32_t GetLocalAddress() const;   // host order
    std::uint16_t GetLocalPort() const;      // host order
    // What a thread waits on for the socket to become readable; -1 while closed.
    int GetDescriptor() const { return m_hSocket.load(std::memory_order_relaxed); }

    // The steps the opens are made of.
    void Create(int type, int protocol);
    void Bind();
    int Connect();  // 0 or -1
    // 0xFFFFFFFF (what an invalid dotted text gives) zeroes the address, so that Bind
    // and Connect refuse it.
    void SetLocalAddress(std::uint32_t hostAddress, std::uint16_t port);
    void SetRemoteAddress(std::uint32_t hostAddress, std::uint16_t port);
    int SetReceiveBufferSize(int size);  // 0 or -1
    void SetNonBlocking(bool nonBlocking);

private:
    void SetReuseAddress();
    int WaitForConnect(nubrix::net::SOCKET socket);
    void MarkConnected();
    // Creates the socket and binds it when a local address is given; INVALID_SOCKET
    // (traced) when it cannot be created.
    nubrix::net::SOCKET CreateBound(int type, int protocol, std::uint32_t localAddress,
                                    std::uint16_t localPort);
    const nubrix::net::sockaddr* RemoteSockaddr() const;

    std::atomic<nubrix::net::SOCKET> m_hSocket{nubrix::net::INVALID_SOCKET};
    nubrix::net::SOCKADDR_STORAGE m_localAddress{};
    nubrix::net::SOCKADDR_STORAGE m_remoteAddress{};
    std::atomic<std::uint32_t> m_dwFlags{IPSO_CREATE};
    int m_nReceiveBufferSize = 0;
    int m_nSendBufferSize = 0;
    int m_nSocketType = 0;
    int m_nProtocol = 0;
    char m_szProtocolName[41] = {};  // "TCP" or "UDP", for messages
};

class CIpSocket : public CIpSocket2 {};
