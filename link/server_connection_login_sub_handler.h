// The login part of a server connection: logs the interface in, proves that the
// server's audio reaches this machine over UDP, hands the connection over to the
// interface client's send queue, reports the client's status every second, and carries
// out the server's messages for a logged-in interface.
//
// Threads: everything runs on the connection thread except SetCredentials, SetOwner,
// WaitForLogin and SetAudioStarted, which the interface client calls on the
// user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/elapsed_timer.h"
#include "base/ip_socket.h"
#include "link/connection_handler.h"
#include "platform/win32/types.h"

class CClient;

class CServerConnectionLoginSubHandler : public virtual CConnectionHandler {
public:
    static constexpr BYTE kLoginRequestMarker = 50;
    static constexpr DWORD kStatusIntervalMs = 1000;
    // Three tries of two seconds: long enough for a slow server, short enough for the
    // operator waiting in front of the login.
    static constexpr int kAudioTestTries = 3;
    static constexpr DWORD kAudioTestWaitMs = 2000;
    static constexpr int kAudioTestBufferBytes = 1948;
    // The test's port comes with the system record, which the server may send after the
    // acceptance; the test waits for it, but no longer than the test itself may take.
    static constexpr DWORD kSystemRecordWaitMs = kAudioTestTries * kAudioTestWaitMs;
    static constexpr ULONG kAddressCapacity = 50;
    // The interface client waits for the login no longer than the server's answers,
    // the wait for the system record and every try of the audio test may take.
    static constexpr DWORD kLoginAnswerWaitMs = 15000;
    static constexpr DWORD kLoginWaitMs =
        kLoginAnswerWaitMs + kSystemRecordWaitMs + kAudioTestTries * kAudioTestWaitMs;

    CServerConnectionLoginSubHandler();
    ~CServerConnectionLoginSubHandler() override;

    // Each at most 20 characters. The login name also names the connection until it is up.
    void SetCredentials(const char* loginName, const char* password);
    void SetOwner(CClient* owner) { m_pOwner = owner; }
    // Until the login is complete, the connection has ended or kLoginWaitMs have passed
    // (the connection is then closed); true when the interface is logged in.
    bool WaitForLogin();
    void SetAudioStarted() {
        m_bAudioStarted.store(true, std::memory_order_release);
        Wake();
    }
    bool IsLoginComplete() const { return m_bLoginComplete.load(std::memory_order_acquire); }

    void OnConnected() override;
    void OnDisconnected() override;
    std::string GetTraceTag() const override;
    void ProcessTimers() override;
    // What ProcessTimers waits for in the present state.
    DWORD GetTimerWaitMs() const override;
    void ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                        int payloadLength) override;

protected:
    bool TestReturnAudioPath();
    void SendClientStatus();

private:
    bool AdvanceState(int from, int to);
    // One try: true when a datagram came back.
    bool TryAudioPath(CIpSocket& socket, std::int16_t clientId);
    void OnLoginResponse(const BYTE* payload, int payloadLength);
    void OnDebugFilter(WORD parameter, const BYTE* payload, int payloadLength);
    void OnAudioStatistics(const BYTE* payload, int payloadLength);
    void OnLoginRejected(const BYTE* payload, int payloadLength);
    void OnReleaseRemoteSelector();
    void OnDialSequence(const BYTE* payload, int payloadLength);
    void OnClientRecord(const BYTE* payload, int payloadLength);
    void OnClientOptions(const BYTE* payload, int payloadLength);
    void OnSystemRecord(const BYTE* payload, int payloadLength);
    void OnCredentials(const BYTE* payload, int payloadLength);
    void OnControlPanelCall(WORD messageId, const BYTE* payload, int payloadLength);

    CClient* m_pOwner = nullptr;
    // Written before the connection thread starts, read by it.
    std::string m_szLoginName;
    std::string m_szPassword;  // never traced
    std::atomic<bool> m_bLoginComplete{false};
    std::atomic<bool> m_bLoginSucceeded{false};
    std::atomic<bool> m_bAudioStarted{false};
    // This connection's system record has come; connection thread only.
    bool m_bSystemRecordReceived = false;
    CElapsedTimer m_systemRecordWait{0};
    // Kept across connections, so a quick reconnect does not send two in a second.
    CElapsedTimer m_statusTimer{0};
};
