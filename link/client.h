// CClient: one configured interface, a client of the intercom server with its own
// login name. So far it holds what the login exchange reads and writes while the
// interface logs in and stays logged in: the client id and names the server gives it,
// its status text, its send queue and audio socket, its logic outputs and the control
// panels that call it.
//
// Threads: the user-interface thread owns the client; the interface's connection
// thread writes the client id, the names, the status text during a login, the refresh
// flag, the server's packet counters and the calling-panel set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/bit_array.h"
#include "base/ip_socket.h"
#include "base/message_queue.h"
#include "link/server_connection_handler.h"
#include "logic/interface_logic.h"
#include "platform/win32/types.h"

class CTelephoneChannel;

// The command the main window receives to restart an interface's audio on the
// user-interface thread.
constexpr int ID_RESTART_AUDIO = 33007;

// The main window as the client sees it: the one thing the client hands over to the
// user-interface thread is the audio restart.
class CClientParent {
public:
    virtual ~CClientParent() = default;
    // Posted, not run: the restart happens later on the user-interface thread.
    virtual void PostCommand(int command, int interfaceIndex) = 0;
};

// What the status message reports of the running audio; zeros while none runs.
struct ClientAudioCounters {
    DWORD packetsReceived = 0;
    DWORD packetsLost = 0;
    DWORD bytesBeforeDecoding = 0;
    DWORD bytesAfterEncoding = 0;
    WORD peakJitterMs = 0;
    WORD jitterBufferMs = 0;
};

class CClient {
public:
    static constexpr WORD kSendQueueCapacity = 50;
    static constexpr WORD kCallingPanelCount = 200;

    CClient();
    ~CClient();
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // Keeps the interface's profile subkey index, 0 to 199.
    void Initialize(int interfaceIndex);
    void SetParentWindow(CClientParent* mainWindow) { m_pParentWnd = mainWindow; }

    int GetInterfaceIndex() const { return m_nInterfaceIndex; }
    std::int16_t GetClientId() const { return m_nClientId.load(std::memory_order_relaxed); }
    void SetClientId(std::int16_t clientId) {
        m_nClientId.store(clientId, std::memory_order_relaxed);
    }
    std::string GetTalkName() const;
    std::string GetListenName() const;
    void SetNames(const std::string& talkName, const std::string& listenName);
    std::string GetStatus() const;
    void SetStatus(const std::string& status);
    bool IsPrimaryServer() const { return m_bPrimaryServer.load(std::memory_order_relaxed); }
    void SetPrimaryServer(bool primary) {
        m_bPrimaryServer.store(primary, std::memory_order_relaxed);
    }
    // The main window clears the flag after redrawing the interface's row.
    int GetRefresh() const { return m_bRefresh.load(std::memory_order_relaxed); }
    void SetRefresh(int refresh) { m_bRefresh.store(refresh, std::memory_order_relaxed); }
    CTelephoneChannel* GetTelephoneChannel() const {
        return m_pTelephoneChannel.load(std::memory_order_acquire);
    }
    CMessageQueue& GetSendQueue() { return m_sendQueue; }
    CIpSocket& GetAudioSocket() { return m_audioSocket; }
    CInterfaceLogic& GetLogic() { return m_logic; }
    CServerConnectionHandler& GetServerConnection() { return m_serverConnection; }

    // The running audio's counters for the status message.
    void GetAudioCounters(ClientAudioCounters* counters) const;

    // Called by the login exchange on the connection thread.
    void OnCallNotificationOn(WORD panelId);
    void OnCallNotificationOff(WORD panelId);
    void RequestAudioRestart();
    void SetSendPacketsReceived(DWORD count) {
        m_nSendPacketsReceived.store(count, std::memory_order_relaxed);
    }
    void SetSendPacketsLost(DWORD count) {
        m_nSendPacketsLost.store(count, std::memory_order_relaxed);
    }
    DWORD GetSendPacketsReceived() const {
        return m_nSendPacketsReceived.load(std::memory_order_relaxed);
    }
    DWORD GetSendPacketsLost() const { return m_nSendPacketsLost.load(std::memory_order_relaxed); }

private:
    // The calling-panel set's entry for a panel, or -1 when it has none.
    int CallingPanelEntry(WORD panelId) const;

    CClientParent* m_pParentWnd = nullptr;
    std::atomic<int> m_bRefresh{0};
    int m_nInterfaceIndex = 0;
    std::atomic<std::int16_t> m_nClientId{-1};
    std::atomic<CTelephoneChannel*> m_pTelephoneChannel{nullptr};
    CIpSocket m_audioSocket;
    std::atomic<bool> m_bPrimaryServer{false};
    mutable std::mutex m_textLock;  // guards the status text and the two names
    std::string m_strStatus;
    std::string m_szTalkName;
    std::string m_szListenName;
    CInterfaceLogic m_logic;
    CMessageQueue m_sendQueue{kSendQueueCapacity};
    CBitArray m_callingPanels{kCallingPanelCount};
    std::atomic<DWORD> m_nSendPacketsReceived{0};
    std::atomic<DWORD> m_nSendPacketsLost{0};
    CServerConnectionHandler m_serverConnection;
};
