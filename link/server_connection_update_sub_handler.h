// The update part of a server connection: tells the server who this program is, learns
// whether it is accepted and whether a newer version is offered, and on the operator's
// word downloads the offered components block by block into a new private folder and
// starts the signed installer among them.
//
// Threads: protocol work runs on the connection thread; the interface client and the
// update dialog wait, decide and read progress on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "base/elapsed_timer.h"
#include "link/connection_handler.h"
#include "platform/win32/types.h"

class CServerConnectionUpdateSubHandler : public virtual CConnectionHandler {
public:
    // The server's blocks are this long; only the progress range depends on it.
    static constexpr DWORD kBlockBytes = 16350;
    // Block numbers are 16 bits: a component never takes more blocks than that, and at
    // the usual block length no larger one is fetched.
    static constexpr DWORD kMaxBlocks = 65536;
    static constexpr DWORD kMaxComponentBytes = kMaxBlocks * kBlockBytes;
    // How long the interface client waits for the server's verdict on this version.
    static constexpr DWORD kUpdateCheckWaitMs = 15000;
    // How often the offer is asked for again while the operator decides.
    static constexpr DWORD kReaskIntervalMs = 1000;
    static constexpr const char* kApplicationCode = "HGT";
    // The profile value naming the keyring an installer's signature must verify against.
    static constexpr const char* kKeyringValueName = "UpdateKeyring";

    CServerConnectionUpdateSubHandler();
    ~CServerConnectionUpdateSubHandler() override;

    // The program's command line, handed to an installer of launch mode 2. Set once at
    // start-up.
    static void SetCommandLine(const std::string& commandLine);
    static std::string GetCommandLine();

    // Until the verdict is known, the connection has ended or kUpdateCheckWaitMs have
    // passed (the connection is then closed); true when an update is offered.
    bool WaitForUpdateCheck();
    bool IsCompatible() const { return m_bCompatible.load(std::memory_order_relaxed); }
    bool IsUpdateOptional() const { return m_bAskUser.load(std::memory_order_relaxed); }
    void SetDownloadDecision(bool download);
    void Cancel() {
        m_bCancelRequested.store(true, std::memory_order_relaxed);
        Wake();
    }
    bool IsDownloadFinished() const { return m_bFinished.load(std::memory_order_acquire); }
    bool IsDownloadSucceeded() const { return m_bSucceeded.load(std::memory_order_relaxed); }
    void GetCurrentFile(std::string* fileName, DWORD* fileSize) const;
    DWORD GetTotalBlocks() const { return m_nTotalBlocks.load(std::memory_order_relaxed); }
    DWORD GetBlocksReceived() const { return m_nBlocksReceived.load(std::memory_order_relaxed); }
    // The folder of the last download, empty before the first.
    std::string GetDownloadFolder() const;
    // Why the last download ended without a started installer, for the operator; empty
    // when it did not fail (or was cancelled).
    std::string GetFailureText() const;

    void OnConnected() override;
    void OnDisconnected() override;
    void ProcessTimers() override;
    // What ProcessTimers waits for in the present state.
    DWORD GetTimerWaitMs() const override;
    void ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                        int payloadLength) override;

protected:
    void SendCompatibilityRequest();
    void SendInfoRequest(DWORD applicationId);
    void SendComponentInfoRequest(DWORD applicationId, WORD component);
    void SendBlockRequest(DWORD applicationId, WORD component, WORD block);
    int OpenFile(const std::string& path);
    void WriteFile(const BYTE* data, DWORD length);
    void CloseFile();
    // True when the installer has started; otherwise the failure text says why.
    bool LaunchUpdateInstaller();

private:
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    void OnApplicationId(const BYTE* payload, int payloadLength);
    void OnCompatibilityResponse(const BYTE* payload, int payloadLength);
    void OnInfoResponse(const BYTE* payload, int payloadLength);
    void OnComponentInfoResponse(const BYTE* payload, int payloadLength);
    void OnBlockResponse(const BYTE* payload, int payloadLength);
    bool CreateDownloadFolder();
    // The download ends without a started installer: its files go, the operator is
    // told text (when not empty), and the connection closes.
    void FailDownload(const std::string& text);
    // Closes the file and removes the download folder with everything in it.
    void DiscardDownload();
    void CancelDownload();
    // The component just completed has exactly its announced size on disk.
    bool HasAnnouncedSize();
    std::string ComponentLabel() const;
    void SetFailureText(const std::string& text);
    // Moves the protocol from one state to the next unless the user-interface thread
    // (a decision, a close) has moved it in the meantime.
    bool AdvanceState(int from, int to);

    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bSucceeded{false};
    std::atomic<bool> m_bCancelRequested{false};
    std::atomic<bool> m_bCompatible{false};
    std::atomic<bool> m_bUpdateAvailable{false};
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bAskUser{false};
    // A download folder of this connection exists; connection thread only.
    bool m_bDownloading = false;
    DWORD m_nUpdateVersion = 0;
    WORD m_nComponentCount = 0;
    DWORD m_nTotalSize = 0;
    std::atomic<WORD> m_nComponentIndex{0};
    std::atomic<DWORD> m_nTotalBlocks{0};
    std::atomic<DWORD> m_nBlocksReceived{0};
    WORD m_nCurrentBlock = 0;
    DWORD m_nComponentSize = 0;
    DWORD m_nBytesReceived = 0;
    std::string m_szCurrentFilePath;
    std::string m_szInstallerPath;
    BYTE m_nLaunchMode = 0;
    mutable std::mutex m_displayLock;  // guards what the dialog reads: file name, size, folder
    std::string m_szDownloadFolder;
    std::string m_szCurrentFileName;
    DWORD m_nCurrentFileSize = 0;
    std::string m_szFailureText;
    std::unique_ptr<std::FILE, FileCloser> m_pFile;
    CElapsedTimer m_requestTimer{0};
};
