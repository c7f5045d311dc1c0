// CClient: one configured interface, a client of the intercom server with its own
// login name. It connects to the primary or the secondary server, runs the update and
// login exchanges through its server connection handler while the user-interface thread
// waits, starts and stops its audio, reports its telephone line, voice activity and
// logic inputs, follows the server's call notifications with its logic outputs and
// telephone line, and recovers from a lost connection with a small retry scheme.
//
// Threads: the user-interface thread owns the client and runs every operation but the
// call notifications, the audio restart request and the packet counters, which the
// interface's connection thread calls; it also writes the client id, the names, the
// status text during a login, the refresh flag and the calling-panel set, and reads the
// running audio's counters for its status message.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/bit_array.h"
#include "base/elapsed_timer.h"
#include "base/ip_socket.h"
#include "base/message_queue.h"
#include "config/device_registry.h"
#include "link/client_windows.h"
#include "link/server_connection_handler.h"
#include "logic/interface_logic.h"
#include "platform/win32/types.h"

class CAsioHost;
class CAudioCodecChannel;
class CAudioGraph;
class CTelephoneChannel;
class CTelephoneInterface;

// The command the main window receives to restart an interface's audio on the
// user-interface thread.
constexpr int ID_RESTART_AUDIO = 33007;

enum ClientState : int {
    CLIENT_STATE_UNCONFIGURED = 0,
    CLIENT_STATE_READY_TO_CONNECT = 1,
    CLIENT_STATE_CONNECTION_PENDING = 2,
    CLIENT_STATE_CONNECTING = 3,
    CLIENT_STATE_CONNECTED = 4,
    CLIENT_STATE_FAILED = 5,
};

// The main window as the client sees it: the one thing the client hands over to the
// user-interface thread is the audio restart.
class CClientParent {
public:
    virtual ~CClientParent() = default;
    // Posted, not run: the restart happens later on the user-interface thread.
    virtual void PostCommand(int command, int interfaceIndex) = 0;
};

// The process-wide devices a client works with; the program's own by default.
struct CClientDevices {
    CLogicIo* logicIo;
    CTelephoneInterface* telephone;
    CAsioHost* asio;
};
CClientDevices DefaultClientDevices();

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
    // Long enough for a server restart, short enough that the operator sees it retry.
    static constexpr DWORD kRetryIntervalMs = 5000;
    // A lost connection is tried again at once, then after each failure but the last.
    static constexpr int kLostConnectionRetries = 2;
    // Room of the audio device names read from the profile, in UTF-16 units with the
    // terminator.
    static constexpr ULONG kDeviceNameCapacity = 100;

    CClient();
    explicit CClient(const CClientDevices& devices);
    // Logs out and releases the running audio if the owner has not; the logic record
    // lets go of the outputs it drives.
    ~CClient();
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // Keeps the interface's profile subkey index (0 to 199) and reads its logic
    // selections and automatic login.
    void Initialize(int interfaceIndex);
    void SetParentWindow(CClientParent* mainWindow) { m_pParentWnd = mainWindow; }
    // The maker of this interface's windows and of the update dialog.
    void SetWindowFactory(IClientWindowFactory* windows) { m_pWindows = windows; }

    // ---- connection control (main window) ----
    void RequestConnection() { m_nState = CLIENT_STATE_CONNECTION_PENDING; }
    bool IsReadyToConnect() const;
    // The whole connection, blocking: login, then the audio start.
    bool Connect();
    // False when the connection has been lost (the interface is then pending again).
    bool PollConnection();
    void Disconnect();
    void PollVoiceActivity();
    void SendLogicInputStates();

    // ---- windows (main window) ----
    void ShowStatisticsWindow();
    bool UpdateStatisticsWindow();
    void CloseStatisticsWindow();
    void ShowConfigurationDialog();
    void CloseConfigurationDialog();
    bool IsStatisticsWindowOpen() const { return m_pStatisticsDlg != nullptr; }
    bool IsConfigurationDialogOpen() const { return m_pConfigurationDlg != nullptr; }

    // ---- audio ----
    HRESULT StartAudioCaptureAndPlayback();
    HRESULT StopAudioCaptureAndPlayback();
    void RestartAudioCaptureAndPlayback();
    bool IsAudioStarted() const { return m_bAudioStarted; }
    // The running audio's graph, null while none runs.
    CAudioGraph* GetAudioGraph() const { return m_pAudioGraph.get(); }
    bool IsTelephoneInput() const { return m_bTelephoneInput; }
    bool IsAsioInput() const { return m_bAsioInput; }

    // ---- state ----
    int GetState() const { return m_nState; }
    void SetState(int state) { m_nState = state; }
    int GetRetries() const { return m_nRetries; }
    bool IsAutomaticLogin() const { return m_bAutomaticLogin; }
    // The main window's check box; the profile value is the window's to write.
    void SetAutomaticLogin(bool automaticLogin) { m_bAutomaticLogin = automaticLogin; }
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
    const std::string& GetSessionName() const { return m_szSessionName; }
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

    // The running audio's counters for the status message; connection thread.
    void GetAudioCounters(ClientAudioCounters* counters) const;

    // ---- called by the login exchange on the connection thread ----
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
    // Connect's steps.
    bool Login(const std::string& loginName, const std::string& password);
    bool StartServerSession(const std::string& loginName, const std::string& password);
    bool ConnectToServer();
    // One attempt that did not reach the server.
    void CountFailedAttempt();

    // The telephone part of PollConnection.
    void PollTelephoneLine(CTelephoneChannel* channel);
    void SetSilenceSuppressionTime(WORD ms);
    void Post(WORD messageId, const void* payload, DWORD length);

    // Audio start steps.
    HRESULT OpenTelephoneInput(const std::string& connector);
    HRESULT LoadAsioInput(const std::string& device, const std::string& inputConnector,
                          const std::string& outputConnector, int* rate);
    void ConfigureAudioGraph(const std::string& inputDevice, int rate);
    HRESULT ConfigureAudioTransmitFilter(const std::string& inputConnector,
                                         CAudioCodecChannel** codecChannel);
    HRESULT ConfigureAudioReceiveFilter(const std::string& outputConnector,
                                        CAudioCodecChannel* codecChannel);
    HRESULT RunAudio();
    // After a failed start: the graph with its threads, the driver and the channel.
    void ReleaseFailedStart();
    void DestroyAudioGraph();
    // "{name}: " for the filters' trace lines.
    std::string TraceTag() const;

    // The calling-panel set's entry for a panel, or -1 when it has none.
    int CallingPanelEntry(WORD panelId) const;

    CClientParent* m_pParentWnd = nullptr;
    IClientWindowFactory* m_pWindows = nullptr;
    CClientDevices m_devices;
    bool m_bVoiceActive = false;
    CElapsedTimer m_retryTimer{0};
    int m_nState = CLIENT_STATE_UNCONFIGURED;
    int m_nRetries = 0;
    std::atomic<int> m_bRefresh{0};
    int m_nInterfaceIndex = 0;
    std::atomic<std::int16_t> m_nClientId{-1};
    std::atomic<CTelephoneChannel*> m_pTelephoneChannel{nullptr};
    bool m_bTelephoneInput = false;
    bool m_bAsioInput = false;
    std::unique_ptr<CAudioGraph> m_pAudioGraph;
    // The graph of the running audio as the status message reads it: published under
    // the lock once a start has finished building it, withdrawn under the lock before
    // a stop takes it apart, so the connection thread never meets a graph in the making
    // or one being deleted.
    mutable std::mutex m_graphLock;
    CAudioGraph* m_pCountedGraph = nullptr;
    std::unique_ptr<IClientStatisticsWindow> m_pStatisticsDlg;
    std::unique_ptr<IClientConfigurationWindow> m_pConfigurationDlg;
    CIpSocket m_audioSocket;
    CIpSocket m_serverSocket;
    std::atomic<bool> m_bPrimaryServer{false};
    mutable std::mutex m_textLock;  // guards the status text and the two names
    std::string m_strStatus;
    std::string m_szTalkName;
    std::string m_szListenName;
    std::string m_szSessionName;
    CInterfaceLogic m_logic;
    CMessageQueue m_sendQueue{kSendQueueCapacity};
    bool m_bAutomaticLogin = false;
    CBitArray m_callingPanels{kCallingPanelCount};
    bool m_bCallerIdSent = false;
    std::atomic<DWORD> m_nSendPacketsReceived{0};
    std::atomic<DWORD> m_nSendPacketsLost{0};
    int m_nAsioCaptureBuffer = -1;
    int m_nAsioPlaybackBuffer = -1;
    int m_nInputDevice = CDeviceRegistry::kInterfaceDevice;
    bool m_bAudioStarted = false;
    CServerConnectionHandler m_serverConnection;
};
