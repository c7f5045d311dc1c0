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

    bool WaitForUpdateCheck();
    bool IsCompatible() const { return m_bCompatible.load(std::memory_order_relaxed); }
    bool IsUpdateOptional() const { return m_bAskUser.load(std::memory_order_relaxed); }
    void SetDownloadDecision(bool download);
    void Cancel() { m_bCancelRequested.store(true, std::memory_order_relaxed); }
    bool IsDownloadFinished() const { return m_bFinished.load(std::memory_order_acquire); }
    bool IsDownloadSucceeded() const { return m_bSucceeded.load(std::memory_order_relaxed); }
    void GetCurrentFile(std::string* fileName, DWORD* fileSize) const;
    DWORD GetTotalBlocks() const { return m_nTotalBlocks.load(std::memory_order_relaxed); }
    DWORD GetBlocksReceived() const { return m_nBlocksReceived.load(std::memory_order_relaxed); }
    // The folder of the last download, empty before the first.
    std::string GetDownloadFolder() const;

    void OnConnected() override;
    void ProcessTimers() override;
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
    void LaunchUpdateInstaller();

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
    void FailDownload();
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
    std::unique_ptr<std::FILE, FileCloser> m_pFile;
    CElapsedTimer m_requestTimer{0};
};
