// The worker thread that carries one TCP connection to the intercom server: it cuts the
// received bytes into frames for its handler, sends what the handler queued, keeps the
// connection alive and closes it when the peer falls silent. Built for every
// connection; usually auto-delete, so it deletes itself when the connection ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/debug_prefix.h"
#include "base/elapsed_timer.h"
#include "base/ip_socket.h"
#include "base/thread.h"
#include "link/frame_reader.h"
#include "platform/win32/types.h"
#include "platform/win32/wake_counter.h"
#include "platform/win32/wake_event.h"

class CConnectionHandler;

// Trace id of every line the connection thread writes through the debug filter.
constexpr std::uint32_t kConnectionThreadTraceId = 0xDFC00;

class CConnectionThread : public CThread, private IFrameSink {
public:
    static constexpr int kDefaultBufferSize = 100000;
    // Both ends start with this receive time-out and adopt the one the peer announces
    // in its keep-alives, so they converge on the server's value.
    static constexpr DWORD kInitialReceiveTimeoutMs = 3500;
    // Well inside the initial time-out, so one lost keep-alive does not close the link.
    static constexpr DWORD kKeepAliveIntervalMs = 1250;
    // The pauses between passes where the thread cannot sleep on its socket and events
    // (a test that drives the clock): the passes of a polling thread.
    static constexpr DWORD kIdleSleepMs = 10;
    static constexpr DWORD kPartialFrameSleepMs = 1;

    // Neither the socket (a connected non-blocking TCP client) nor the handler is owned;
    // the thread closes the socket when the connection ends. handler may be null.
    CConnectionThread(CIpSocket* socket, CConnectionHandler* handler, int bufferSize);
    ~CConnectionThread() override;

    // True once the connection must end (send failure, receive time-out, failed buffer
    // allocation). Only meaningful while the object lives: not for auto-delete threads.
    bool IsEnded() const { return m_bEnded.load(std::memory_order_acquire); }

    // What ended the thread's waits so far: a readable socket, its event, a deadline.
    using WakeCounts = CWakeCounter::Counts;
    WakeCounts GetWakeCounts() const { return m_wakes.Get(); }

protected:
    void Thread() override;

private:
    void AttachHandler();
    void DetachHandler();
    // One pass of the loop; false when the loop must be left.
    bool RunPass();
    // Between passes: until the socket is readable, the handler's event is set (a posted
    // message, a close, a decision) or the next timer of the connection or the handler
    // is due.
    void WaitForWork();
    bool ReceiveAndParse();
    void PackAndSend();
    // Sends bytes sent..length of the send buffer.
    void SendPacked(int sent, int length);
    void SendKeepAlive();

    // IFrameSink
    void OnValidHeader() override;
    void OnKeepAlive(WORD parameter) override;
    void OnFrame(WORD messageId, WORD parameter, const BYTE* payload, int payloadLength) override;

    std::atomic<bool> m_bEnded{false};
    std::uint32_t m_dwPeerAddress = 0;  // network order
    std::uint16_t m_wPeerPort = 0;      // host order
    CIpSocket* m_pSocket;
    char m_szName[22] = {};  // "255.255.255.255:65535"
    CConnectionHandler* m_pHandler;
    nubrix::trace::CDebugPrefix m_debugPrefix;  // the handler's tag on this thread's lines
    CElapsedTimer m_receiveTimer{kInitialReceiveTimeoutMs};
    CElapsedTimer m_keepAliveTimer{0};
    // CElapsedTimer does not report its period; the keep-alives announce this one.
    DWORD m_dwReceiveTimeoutMs = kInitialReceiveTimeoutMs;
    int m_nBufferSize;
    std::unique_ptr<BYTE[]> m_receiveBuffer;
    std::unique_ptr<BYTE[]> m_sendBuffer;
    int m_nBuffered = 0;
    bool m_bPartlyReceived = false;
    CWakeEvent m_ownWakeEvent;  // without a handler nothing sets it: deadlines only
    CWakeCounter m_wakes;
};
