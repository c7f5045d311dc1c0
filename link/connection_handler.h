// The protocol end of one TCP connection to the intercom server. The connection thread
// calls every virtual operation on its own thread; the user-interface thread only reads
// IsConnected (and the ended-connection count) and asks for the close.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/message_queue.h"
#include "platform/win32/types.h"
#include "platform/win32/wake_event.h"

// The protocol state word shared by the update part (0-8) and the login part (9-13).
enum SessionState : int {
    SESSION_STATE_IDLE = -1,
    SESSION_STATE_COMPATIBILITY_REQUEST = 0,
    SESSION_STATE_COMPATIBILITY_WAIT = 1,
    SESSION_STATE_INFO_REQUEST = 2,
    SESSION_STATE_INFO_WAIT = 3,
    SESSION_STATE_DOWNLOAD_DECISION = 4,
    SESSION_STATE_COMPONENT_INFO_REQUEST = 5,
    SESSION_STATE_COMPONENT_INFO_WAIT = 6,
    SESSION_STATE_BLOCK_REQUEST = 7,
    SESSION_STATE_BLOCK_WAIT = 8,
    SESSION_STATE_LOGIN_REQUEST = 9,
    SESSION_STATE_LOGIN_WAIT = 10,
    SESSION_STATE_AUDIO_PATH_TEST = 11,
    SESSION_STATE_AUDIO_START_WAIT = 12,
    SESSION_STATE_LOGGED_IN = 13,
};

class CConnectionHandler {
public:
    static constexpr WORD kSendQueueEntries = 50;
    // The connection name counts UTF-16 units like the login name it may carry; the
    // buffer holds that many units as UTF-8 (at most 3 bytes each) and a terminator.
    static constexpr int kNameUnits = 20;
    static constexpr int kNameBytes = kNameUnits * 3 + 1;

    CConnectionHandler();
    virtual ~CConnectionHandler();
    CConnectionHandler(const CConnectionHandler&) = delete;
    CConnectionHandler& operator=(const CConnectionHandler&) = delete;

    // Connection thread: once when the thread attaches, before the first pass.
    virtual void OnConnected();
    // Connection thread: every complete frame other than a keep-alive. payload points
    // into the receive buffer and holds exactly payloadLength bytes (0 or more).
    virtual void ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                                int payloadLength) = 0;
    virtual void ProcessTimers() {}
    virtual void ProcessIdle() {}
    // Connection thread: the longest its wait may last before ProcessTimers has work
    // (ms). A part that cannot tell gives the idle pass's period.
    static constexpr DWORD kTimerPollMs = 10;
    // No timer of the handler is due: the connection's own deadlines bound the wait.
    static constexpr DWORD kNoTimerDue = 0xFFFFFFFFu;
    virtual DWORD GetTimerWaitMs() const { return kTimerPollMs; }
    // The tag ("{name}: ") of the interface the connection serves, in front of the
    // connection thread's lines; empty when it serves none. Read when the thread starts.
    virtual std::string GetTraceTag() const { return {}; }
    // Connection thread: once when the connection has ended. An override does its own
    // work first and calls this last: it clears IsConnected, which releases the waits.
    virtual void OnDisconnected();

    void SetPeerAddress(std::uint32_t address, std::uint16_t port);
    std::uint32_t GetPeerAddress() const { return m_dwPeerAddress.load(std::memory_order_acquire); }
    std::uint16_t GetPeerPort() const { return m_wPeerPort.load(std::memory_order_acquire); }

    bool IsConnected() const { return m_bConnected.load(std::memory_order_acquire); }
    // Counts the connections that have ended (OnDisconnected). A wait that takes it
    // before starting a connection thread sees a change when the connection came up
    // and ended again between two of its IsConnected polls.
    std::uint32_t GetEndedConnectionCount() const {
        return m_nEndedConnections.load(std::memory_order_acquire);
    }

    // Any thread: the protocol stops at once (state idle) and the connection thread
    // ends the connection at the end of its current pass.
    void RequestClose();
    // Any thread: ends the connection thread's wait, so that a change made outside it
    // (a decision, a started audio path) is acted on now. Posted messages and a close
    // request wake it by themselves.
    void Wake() { m_wakeEvent.Set(); }
    // The connection thread's wait.
    CWakeEvent& GetWakeEvent() { return m_wakeEvent; }
    // Connection thread: after each pass and when the connection has ended, so that a
    // wait of the user-interface thread looks again.
    void NotifyProgress() { m_progressEvent.Set(); }
    // User-interface thread: sleeps until the connection thread has made a pass or
    // ended, or for at most limitMs, and never longer than kProgressLookMs (1 ms while a
    // test drives the clock).
    static constexpr DWORD kProgressLookMs = 50;
    void WaitForProgress(DWORD limitMs);
    bool IsCloseRequested() const { return m_bCloseRequested.load(std::memory_order_acquire); }
    // User-interface thread: RequestClose and wait until the connection has ended, which
    // it does at the end of the connection thread's current pass. Returns at once when
    // not connected.
    void CloseAndWait();

    CMessageQueue* GetSendQueue() const { return m_pSendQueue.load(std::memory_order_acquire); }
    // Clears the queue active until now, then activates and enables queue.
    void SetSendQueue(CMessageQueue* queue);

    // The "[%s]" of protocol trace lines: the login name until the connection comes up,
    // then the peer. UTF-8, cut to kNameUnits UTF-16 units.
    const char* GetName() const { return m_szName; }
    void SetName(const char* name);

    int GetSessionState() const { return m_nSessionState.load(std::memory_order_acquire); }
    // Also from the user-interface thread (a decision): the connection thread acts now.
    void SetSessionState(int state) {
        m_nSessionState.store(state, std::memory_order_release);
        Wake();
    }

protected:
    char m_szName[kNameBytes] = {};
    std::atomic<CMessageQueue*> m_pSendQueue;
    std::atomic<std::uint32_t> m_dwPeerAddress{0};  // network order
    std::atomic<std::uint16_t> m_wPeerPort{0};      // host order
    // Written by the protocol parts on the connection thread and by RequestClose and
    // the download decision on the user-interface thread.
    std::atomic<int> m_nSessionState{SESSION_STATE_IDLE};
    CWakeEvent m_wakeEvent;
    CWakeEvent m_progressEvent;
    CMessageQueue m_sendQueue{kSendQueueEntries};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bCloseRequested{false};
    std::atomic<std::uint32_t> m_nEndedConnections{0};
};
