/*
 * Asks the server whether this program's version is compatible and whether an update exists,
 * downloads the update if the operator agrees, and starts its installer. A session state drives
 * the exchange: ProcessTimers sends what a request state calls for and moves to the matching wait
 * state, where ProcessMessage takes the answer and chooses the next request. Components arrive in
 * index order, their blocks one at a time. Flags and texts go back to the waiting caller through
 * atomics and strings under m_displayLock. A declined or cancelled update leads on to the login
 * request, while FailDownload closes the connection.
 */
#include "link/server_connection_update_sub_handler.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/debug_print.h"
#include "base/version_info.h"
#include "config/device_registry.h"
#include "link/server_messages.h"
#include "platform/shell/component_name.h"
#include "platform/shell/signature.h"
#include "platform/shell/spawn.h"
#include "platform/shell/temp_folder.h"
#include "platform/win32/text.h"
#include "platform/win32/time.h"

namespace {

// The launch mode that passes the stored command line to the installer. Another non-zero mode
// starts it without arguments, and 0 marks a component that is not an installer.
constexpr BYTE kLaunchWithCommandLine = 2;
// Limits only the name kept for display and messages; the path on disk is built from the full
// name.
constexpr std::size_t kDisplayNameUnits = 99;
constexpr ULONG kKeyringPathCapacity = 260;

// Guards g_installerCommandLine, which belongs to the process and not to one connection.
std::mutex g_commandLineLock;
std::string g_installerCommandLine;

// The number is whatever the failed step returned: negative when the signature check could not
// run, positive when the signature did not verify or the start failed.
void TraceInstallerFailed(const char* path, int result) {
    DebugPrint(
        "ERROR: CServerConnectionUpdateSubHandler::LaunchUpdateInstaller: Failed to spawn %s. "
        "(%d)",
        path, result);
}

// The line after the failure says why, in words.
void TraceInstallerCause(const std::string& cause) {
    DebugPrint("ERROR: CServerConnectionUpdateSubHandler::LaunchUpdateInstaller: %s",
               cause.c_str());
}

}  // namespace

// Deleter of m_pFile, for a file dropped without CloseFile. It cannot report a failed close, so
// the normal path goes through CloseFile.
void CServerConnectionUpdateSubHandler::FileCloser::operator()(std::FILE* file) const {
    std::fclose(file);
}

CServerConnectionUpdateSubHandler::CServerConnectionUpdateSubHandler() = default;

CServerConnectionUpdateSubHandler::~CServerConnectionUpdateSubHandler() = default;

void CServerConnectionUpdateSubHandler::SetCommandLine(const std::string& commandLine) {
    std::lock_guard guard(g_commandLineLock);
    g_installerCommandLine = commandLine;
}

std::string CServerConnectionUpdateSubHandler::GetCommandLine() {
    std::lock_guard guard(g_commandLineLock);
    return g_installerCommandLine;
}

// Blocks the caller until the update check has a result, the connection ends or kUpdateCheckWaitMs
// have passed. True means an update is on offer and its details have arrived; false covers no
// update, an incompatible version and a timeout alike.
bool CServerConnectionUpdateSubHandler::WaitForUpdateCheck() {
    // One deadline for the whole wait: each wake-up only waits for what is left, so repeated
    // progress cannot stretch it.
    const CElapsedTimer deadline(kUpdateCheckWaitMs);
    while (IsConnected()) {
        WaitForProgress(deadline.GetRemaining());
        // Tested before the deadline, so an answer that comes in the last moment still counts. The
        // acquire pairs with the release store of m_bReady and makes the relaxed load of
        // m_bUpdateAvailable below see the matching value.
        if (m_bReady.load(std::memory_order_acquire)) {
            break;
        }
        // A server that only keeps the connection alive must not hold the window.
        if (deadline.IsExpired()) {
            DebugPrint(
                "[%s] ERROR: No answer to the update check within %u ms: closing the "
                "connection",
                m_szName, static_cast<unsigned>(kUpdateCheckWaitMs));
            RequestClose();
            return false;
        }
    }
    return m_bUpdateAvailable.load(std::memory_order_relaxed);
}

// Gives the operator's answer to the connection thread. The state is stored without comparing, so
// the decision replaces a repeated offer request in progress; the AdvanceState calls on that path
// then fail and leave it alone.
void CServerConnectionUpdateSubHandler::SetDownloadDecision(bool download) {
    if (download) {
        // Set before the state: a thread that sees the new state must also see index 0, because
        // component 0 is what makes ProcessTimers create a new folder.
        m_nComponentIndex.store(0, std::memory_order_relaxed);
        m_nSessionState.store(SESSION_STATE_COMPONENT_INFO_REQUEST);
    } else {
        m_nSessionState.store(SESSION_STATE_LOGIN_REQUEST);
    }
    // Without this the thread could sleep until the re-ask interval runs out before it noticed the
    // decision.
    Wake();
}

// Name and size are copied under one lock, so the caller never gets the name of one component with
// the size of another.
void CServerConnectionUpdateSubHandler::GetCurrentFile(std::string* fileName,
                                                       DWORD* fileSize) const {
    std::lock_guard guard(m_displayLock);
    *fileName = m_szCurrentFileName;
    *fileSize = m_nCurrentFileSize;
}

// Empty when the folder could not be created. The path stays set after DiscardDownload has removed
// the folder, so a non-empty result does not prove that it exists.
std::string CServerConnectionUpdateSubHandler::GetDownloadFolder() const {
    std::lock_guard guard(m_displayLock);
    return m_szDownloadFolder;
}

// Empty after a new connection; otherwise the reason of the last failed download or installer
// start, worded for the operator.
std::string CServerConnectionUpdateSubHandler::GetFailureText() const {
    std::lock_guard guard(m_displayLock);
    return m_szFailureText;
}

void CServerConnectionUpdateSubHandler::SetFailureText(const std::string& text) {
    std::lock_guard guard(m_displayLock);
    m_szFailureText = text;
}

// Clears the results of the previous connection, so that a caller waiting on this one cannot take
// an old offer, cancel or failure text for a new one.
void CServerConnectionUpdateSubHandler::OnConnected() {
    m_bFinished.store(false, std::memory_order_relaxed);
    m_bSucceeded.store(false, std::memory_order_relaxed);
    m_bCancelRequested.store(false, std::memory_order_relaxed);
    m_bUpdateAvailable.store(false, std::memory_order_relaxed);
    m_bReady.store(false, std::memory_order_relaxed);
    SetFailureText("");
}

void CServerConnectionUpdateSubHandler::OnDisconnected() {
    // A download the connection took with it is of no use.
    DiscardDownload();
}

// Moves the state only if it is still the expected one, and tells whether it did. This is how a
// decision stored meanwhile by SetDownloadDecision survives. The parameter is a copy, so the state
// actually found is not handed back to the caller.
bool CServerConnectionUpdateSubHandler::AdvanceState(int from, int to) {
    return m_nSessionState.compare_exchange_strong(from, to);
}

// Must match ProcessTimers: a state that returns 0 here has to be acted on and left there, or the
// thread would spin. The wait states return kNoTimerDue because a message, not time, moves them
// on.
DWORD CServerConnectionUpdateSubHandler::GetTimerWaitMs() const {
    const int state = m_nSessionState.load();
    // Cancel wakes the thread.
    if (state >= SESSION_STATE_COMPONENT_INFO_REQUEST && state <= SESSION_STATE_BLOCK_WAIT &&
        m_bCancelRequested.load(std::memory_order_relaxed)) {
        return 0;
    }
    switch (state) {
        case SESSION_STATE_COMPATIBILITY_REQUEST:
        case SESSION_STATE_INFO_REQUEST:
        case SESSION_STATE_COMPONENT_INFO_REQUEST:
        case SESSION_STATE_BLOCK_REQUEST:
            return 0;
        case SESSION_STATE_DOWNLOAD_DECISION:
            return m_requestTimer.GetRemaining();
        default:
            return kNoTimerDue;
    }
}

// Does the one step that is due in the present state. The range test for a cancel relies on the
// numeric order of the states: a state added between the component request and the block wait
// becomes cancellable too.
void CServerConnectionUpdateSubHandler::ProcessTimers() {
    const int state = m_nSessionState.load();
    // A cancel takes effect at once, whether or not the server still sends blocks.
    if (state >= SESSION_STATE_COMPONENT_INFO_REQUEST && state <= SESSION_STATE_BLOCK_WAIT &&
        m_bCancelRequested.load(std::memory_order_relaxed)) {
        // The state moves first. If it has changed since it was read, nothing is discarded and the
        // cancel request stays set for the next pass.
        if (AdvanceState(state, SESSION_STATE_LOGIN_REQUEST)) {
            CancelDownload();
        }
        return;
    }
    switch (state) {
        case SESSION_STATE_COMPATIBILITY_REQUEST:
            SendCompatibilityRequest();
            // A new check is under way, so WaitForUpdateCheck must not return on the result of an
            // earlier one.
            m_bReady.store(false, std::memory_order_relaxed);
            AdvanceState(SESSION_STATE_COMPATIBILITY_REQUEST, SESSION_STATE_COMPATIBILITY_WAIT);
            break;
        case SESSION_STATE_INFO_REQUEST:
            // The decision may arrive while the offer is asked for again; it wins.
            if (AdvanceState(SESSION_STATE_INFO_REQUEST, SESSION_STATE_INFO_WAIT)) {
                SendInfoRequest(APPLICATION_IDENTIFIER);
            }
            break;
        // Also serves as the pause before another try after an unreadable offer. While the
        // operator has not decided, the offer is asked for again each time the timer runs out.
        case SESSION_STATE_DOWNLOAD_DECISION:
            if (m_requestTimer.IsExpired()) {
                AdvanceState(SESSION_STATE_DOWNLOAD_DECISION, SESSION_STATE_INFO_REQUEST);
            }
            break;
        case SESSION_STATE_COMPONENT_INFO_REQUEST: {
            // Component 0 starts a download and needs a new folder; later components go into the
            // folder that is already there.
            const WORD component = m_nComponentIndex.load(std::memory_order_relaxed);
            // A download that starts again leaves nothing of the earlier attempt behind.
            if (component == 0) {
                DiscardDownload();
            }
            if (component == 0 && !CreateDownloadFolder()) {
                DebugPrint("[%s] ERROR: Unable to create temporary download directory!", m_szName);
                m_nSessionState.store(SESSION_STATE_LOGIN_REQUEST);
                break;
            }
            SendComponentInfoRequest(APPLICATION_IDENTIFIER, component);
            m_nSessionState.store(SESSION_STATE_COMPONENT_INFO_WAIT);
            break;
        }
        case SESSION_STATE_BLOCK_REQUEST:
            SendBlockRequest(APPLICATION_IDENTIFIER, m_nComponentIndex.load(), m_nCurrentBlock);
            m_nSessionState.store(SESSION_STATE_BLOCK_WAIT);
            break;
        default:
            break;
    }
}

// Creates the folder for this download and resets what belongs to the previous one; false when it
// could not be created. It must run before the first component description, since it clears the
// installer path that the description may set.
bool CServerConnectionUpdateSubHandler::CreateDownloadFolder() {
    char name[64];
    // Version and tick count make the name differ between attempts: version 0x01020003 at tick
    // 0xabcd ends in "_Update_0x01020003_(0000abcd)". The fixed part takes 29 characters, so 34
    // remain for kApplicationCode before snprintf cuts the end off.
    std::snprintf(name, sizeof(name), "%s_Update_0x%08x_(%08x)", kApplicationCode,
                  static_cast<unsigned>(m_nUpdateVersion), static_cast<unsigned>(timeGetTime()));
    // The name is appended without a separator, so GetTempPath has to end in one.
    const std::string folder = nubrix::shell::GetTempPath() + name;
    // A folder that is there already may belong to someone else: never reuse it.
    const int error = nubrix::shell::CreatePrivateFolder(folder);
    // An installer of an earlier download is never started for this one.
    m_szInstallerPath.clear();
    m_nLaunchMode = 0;
    // Marks the folder as this download's own; DiscardDownload removes a folder only while this is
    // set.
    m_bDownloading = error == 0;
    std::lock_guard guard(m_displayLock);
    m_szDownloadFolder = error == 0 ? folder : std::string();
    return error == 0;
}

void CServerConnectionUpdateSubHandler::ProcessMessage(WORD messageId, WORD parameter,
                                                       const BYTE* payload, int payloadLength) {
    (void)parameter;
    switch (messageId) {
        case APPLICATION_ID:
            OnApplicationId(payload, payloadLength);
            break;
        case APPLICATION_COMPATIBILITY_RESPONSE:
            OnCompatibilityResponse(payload, payloadLength);
            break;
        case APPLICATION_INFO_RESPONSE:
            OnInfoResponse(payload, payloadLength);
            break;
        case APPLICATION_COMPONENT_INFO_RESPONSE:
            OnComponentInfoResponse(payload, payloadLength);
            break;
        case APPLICATION_COMPONENT_BLOCK_RESPONSE:
            OnBlockResponse(payload, payloadLength);
            break;
        default:
            DebugPrint("[%s] Message ID %d not recognized (Size of message: %d bytes)", m_szName,
                       messageId, payloadLength);
            break;
    }
}

void CServerConnectionUpdateSubHandler::OnApplicationId(const BYTE* payload, int payloadLength) {
    ApplicationIdMessage message;
    if (!ReadApplicationId(payload, payloadLength, &message)) {
        DebugPrint("[%s] APPLICATION_ID ignored: %d bytes", m_szName, payloadLength);
        return;
    }
    DebugPrint("{-}: Received APPLICATION_ID (Identifier: %d, Version: %d)",
               static_cast<int>(message.identifier), static_cast<int>(message.version));
    // The same global version is set again by the long form of the compatibility response.
    g_serverVersion.Unpack(message.version);
}

// Decides how the session goes on. An update on offer leads to the request for its details, even
// if the version is not compatible; without one, a compatible version goes to the login and an
// incompatible one closes the connection.
void CServerConnectionUpdateSubHandler::OnCompatibilityResponse(const BYTE* payload,
                                                                int payloadLength) {
    // Only the answer to this connection's request counts; a repeated one must not
    // start the login a second time.
    if (m_nSessionState.load() != SESSION_STATE_COMPATIBILITY_WAIT) {
        DebugPrint("[%s] APPLICATION_COMPATIBILITY_RESPONSE ignored: not awaited", m_szName);
        return;
    }
    CompatibilityResponseMessage message;
    // Both stay false for the short form, an unreadable answer or a source that
    // IsTrustedUpdateSource does not accept, so each of these ends in the close below.
    bool compatible = false;
    bool updateAvailable = false;
    if (!ReadCompatibilityResponse(payload, payloadLength, &message)) {
        // Neither form: read as the short form, so that the client is not left waiting.
        DebugPrint("[%s] APPLICATION_COMPATIBILITY_RESPONSE of %d bytes read as not compatible",
                   m_szName, payloadLength);
    } else if (!message.shortForm) {
        DebugPrint(
            "{-}: Received APPLICATION_COMPATIBILITY_RESPONSE (Compatible: %d, Update "
            "Available: %d)",
            message.compatible, message.updateAvailable);
        g_serverVersion.Unpack(message.version);
        if (CVersionInfo::IsTrustedUpdateSource(message.identifier, message.version)) {
            compatible = message.compatible != 0;
            updateAvailable = message.updateAvailable == 1;
        }
    }
    m_bCompatible.store(compatible, std::memory_order_relaxed);
    m_bUpdateAvailable.store(updateAvailable, std::memory_order_relaxed);
    if (updateAvailable) {
        // m_bReady is not set yet: the waiting caller is released only by OnInfoResponse, when the
        // details of the offer are there.
        AdvanceState(SESSION_STATE_COMPATIBILITY_WAIT, SESSION_STATE_INFO_REQUEST);
    } else if (!compatible) {
        RequestClose();
        // Releases the waiting caller, which then finds no update available and returns false.
        m_bReady.store(true, std::memory_order_release);
    } else {
        AdvanceState(SESSION_STATE_COMPATIBILITY_WAIT, SESSION_STATE_LOGIN_REQUEST);
        m_bReady.store(true, std::memory_order_release);
    }
}

// Takes in the details of the offer and releases WaitForUpdateCheck. It can run several times per
// connection, because the offer is asked for again until the operator decides.
void CServerConnectionUpdateSubHandler::OnInfoResponse(const BYTE* payload, int payloadLength) {
    InfoResponseMessage message;
    if (!ReadInfoResponse(payload, payloadLength, &message)) {
        // Asked for again after the usual interval.
        DebugPrint("[%s] APPLICATION_INFO_RESPONSE ignored: %d bytes", m_szName, payloadLength);
        // The decision state is borrowed as a pause: its timer leads back to the info request.
        // m_bReady stays as it is, so an unreadable offer does not release the caller.
        if (AdvanceState(SESSION_STATE_INFO_WAIT, SESSION_STATE_DOWNLOAD_DECISION)) {
            m_requestTimer.Restart(kReaskIntervalMs);
        }
        return;
    }
    DebugPrint("{-}: Received APPLICATION_INFO_RESPONSE (Version: 0x%08x, # of Components: %d)",
               static_cast<unsigned>(message.version), message.componentCount);
    // Only the answer to the request in flight counts: a late one must not take back a
    // decision the operator has made meanwhile.
    if (!AdvanceState(SESSION_STATE_INFO_WAIT, SESSION_STATE_DOWNLOAD_DECISION)) {
        return;
    }
    m_bAskUser.store(message.askUser != 0, std::memory_order_relaxed);
    m_nUpdateVersion = message.version;
    m_nComponentCount = message.componentCount;
    m_nTotalSize = message.totalSize;
    // The division rounds down and the 1 covers the rest: a size of two and a half blocks gives 3.
    // An exact multiple also gets one more, so two full blocks give 3, and the total is never 0.
    m_nTotalBlocks.store(m_nTotalSize / kBlockBytes + 1, std::memory_order_relaxed);
    m_nBlocksReceived.store(0, std::memory_order_relaxed);
    m_requestTimer.Restart(kReaskIntervalMs);
    // Last, with release: whoever sees the flag set also sees m_bAskUser and the block counts
    // stored above.
    m_bReady.store(true, std::memory_order_release);
}

// Closes the open file and removes the folder with everything received. Further calls do nothing,
// because the first clears m_bDownloading, so a failure followed by the disconnect is harmless.
void CServerConnectionUpdateSubHandler::DiscardDownload() {
    CloseFile();
    // The folder of an earlier download may hold the installer that runs now.
    if (!m_bDownloading) {
        return;
    }
    m_bDownloading = false;
    const std::string folder = GetDownloadFolder();
    if (!folder.empty()) {
        const int error = nubrix::shell::RemoveFolder(folder);
        if (error != 0) {
            DebugPrint("[%s] ERROR: Unable to remove the download folder %s (%d)", m_szName,
                       folder.c_str(), error);
        }
    }
}

// Ends the download for good and closes the connection, unlike a cancel or an installer that does
// not start, after which the login goes on.
void CServerConnectionUpdateSubHandler::FailDownload(const std::string& text) {
    DiscardDownload();
    // Text and result must be in place before m_bFinished is released, since that flag tells the
    // reader that they are valid.
    SetFailureText(text);
    m_bSucceeded.store(false, std::memory_order_relaxed);
    m_bFinished.store(true, std::memory_order_release);
    RequestClose();
}

// The caller has already moved the state to the login request, so blocks still on their way are
// ignored. Clearing the request keeps it from cancelling a later download.
void CServerConnectionUpdateSubHandler::CancelDownload() {
    m_bCancelRequested.store(false, std::memory_order_relaxed);
    DebugPrint("{-}: Download cancelled");
    DiscardDownload();
}

std::string CServerConnectionUpdateSubHandler::ComponentLabel() const {
    std::lock_guard guard(m_displayLock);
    return m_szCurrentFileName;
}

// Compares the size on disk with the announced one. m_nBytesReceived counts what arrived, not what
// was written, so a write cut short by a full disk shows up only here. The file must be closed
// first, or buffered data would be missing from the size.
bool CServerConnectionUpdateSubHandler::HasAnnouncedSize() {
    struct stat status {};
    if (::stat(m_szCurrentFilePath.c_str(), &status) != 0) {
        DebugPrint("[%s] ERROR: Component %d: %s is missing (%d)", m_szName,
                   m_nComponentIndex.load(), m_szCurrentFilePath.c_str(), errno);
        return false;
    }
    if (static_cast<unsigned long long>(status.st_size) != m_nComponentSize) {
        DebugPrint("[%s] ERROR: Component %d holds %lld bytes, %u announced", m_szName,
                   m_nComponentIndex.load(), static_cast<long long>(status.st_size),
                   static_cast<unsigned>(m_nComponentSize));
        return false;
    }
    return true;
}

// Checks the description of one component and prepares its download. Nothing of the new component
// is stored until name, folder and size have passed, and each refusal ends the whole download.
void CServerConnectionUpdateSubHandler::OnComponentInfoResponse(const BYTE* payload,
                                                                int payloadLength) {
    if (m_nSessionState.load() != SESSION_STATE_COMPONENT_INFO_WAIT) {
        DebugPrint("[%s] APPLICATION_COMPONENT_INFO_RESPONSE ignored: not awaited", m_szName);
        return;
    }
    const WORD component = m_nComponentIndex.load(std::memory_order_relaxed);
    ComponentInfoResponseMessage message;
    if (!ReadComponentInfoResponse(payload, payloadLength, &message)) {
        DebugPrint("[%s] APPLICATION_COMPONENT_INFO_RESPONSE refused: %d bytes", m_szName,
                   payloadLength);
        FailDownload(
            "The update was not downloaded: the server's description of a component "
            "could not be read.");
        return;
    }
    DebugPrint(
        "{-}: Received APPLICATION_COMPONENT_INFO_RESPONSE (Component: %d, File Name: %s, "
        "File Size: %d)",
        component, message.fileName.c_str(), static_cast<int>(message.fileSize));
    // The file must land inside the download folder, and nothing is written under an
    // empty name.
    const std::string folder = GetDownloadFolder();
    if (!nubrix::shell::IsPlainComponentName(message.fileName)) {
        DebugPrint("[%s] ERROR: Component name refused: \"%s\" is not a plain file name", m_szName,
                   message.fileName.c_str());
        FailDownload("The update was not downloaded: the server named a component \"" +
                     message.fileName + "\", which is not a plain file name.");
        return;
    }
    if (folder.empty()) {
        FailDownload("The update was not downloaded: it has no download folder.");
        return;
    }
    // Counted at the usual block length, the block number must not run out.
    if (message.fileSize > kMaxComponentBytes) {
        DebugPrint(
            "[%s] ERROR: Component %d of %u bytes needs more than %u blocks: download "
            "refused",
            m_szName, component, static_cast<unsigned>(message.fileSize),
            static_cast<unsigned>(kMaxBlocks));
        FailDownload("The update was not downloaded: " + message.fileName + " (" +
                     std::to_string(message.fileSize) +
                     " bytes) is larger than a download can carry.");
        return;
    }
    m_szCurrentFilePath = folder + "/" + message.fileName;
    // A non-zero mode marks the installer. If several components carry one, the last wins. It is
    // started only after the last component, so files it needs may come before or after it.
    if (message.launchMode != 0) {
        m_szInstallerPath = m_szCurrentFilePath;
        m_nLaunchMode = message.launchMode;
    }
    // From here on m_nBytesReceived never exceeds m_nComponentSize; OnBlockResponse relies on that
    // when it subtracts the two.
    m_nComponentSize = message.fileSize;
    m_nCurrentBlock = 0;
    m_nBytesReceived = 0;
    {
        std::lock_guard guard(m_displayLock);
        nubrix::text::CopyCut(message.fileName, kDisplayNameUnits, &m_szCurrentFileName);
        m_nCurrentFileSize = message.fileSize;
    }
    m_nSessionState.store(SESSION_STATE_BLOCK_REQUEST);
}

// Takes one block, writes it and chooses what follows: the next block, the next component or the
// installer. With 400-byte blocks, a component of 1000 bytes stands at 400, 800 and 1000 after
// blocks 0, 1 and 2, and the third completes it.
void CServerConnectionUpdateSubHandler::OnBlockResponse(const BYTE* payload, int payloadLength) {
    // Only the block asked for may touch the file: after a cancel or a failure it is
    // closed.
    if (m_nSessionState.load() != SESSION_STATE_BLOCK_WAIT) {
        DebugPrint("[%s] APPLICATION_COMPONENT_BLOCK_RESPONSE ignored: not awaited", m_szName);
        return;
    }
    BlockResponseMessage message;
    if (!ReadBlockResponse(payload, payloadLength, &message)) {
        // A block cut short is asked for again rather than written in part.
        DebugPrint(
            "[%s] APPLICATION_COMPONENT_BLOCK_RESPONSE incomplete (%d bytes), "
            "re-requesting last block",
            m_szName, payloadLength);
        m_nSessionState.store(SESSION_STATE_BLOCK_REQUEST);
        return;
    }
    // Keeps the file in order, as blocks are appended and not placed by number. A repeated block 0
    // is caught here too and cannot empty the file again.
    if (message.blockNumber != m_nCurrentBlock) {
        DebugPrint("[%s] ERROR: Not the Block expected ... re-requesting last block", m_szName);
        m_nSessionState.store(SESSION_STATE_BLOCK_REQUEST);
        return;
    }
    if (m_bCancelRequested.load(std::memory_order_relaxed)) {
        if (AdvanceState(SESSION_STATE_BLOCK_WAIT, SESSION_STATE_LOGIN_REQUEST)) {
            CancelDownload();
        }
        return;
    }
    const std::string notAsAnnounced =
        "The update was not downloaded: " + ComponentLabel() + " did not arrive as announced.";
    // Past the announced size the file would be longer than the server said.
    if (message.dataLength > m_nComponentSize - m_nBytesReceived) {
        DebugPrint(
            "[%s] ERROR: Component %d: block %d takes it past its %u bytes: download "
            "failed",
            m_szName, m_nComponentIndex.load(), message.blockNumber,
            static_cast<unsigned>(m_nComponentSize));
        FailDownload(notAsAnnounced);
        return;
    }
    // Only block 0 opens the file. A component of 0 bytes thus still gets its empty file, complete
    // after an empty first block.
    if (message.blockNumber == 0) {
        if (OpenFile(m_szCurrentFilePath) != 0) {
            FailDownload("The update was not downloaded: " + ComponentLabel() +
                         " could not be written.");
            return;
        }
    }
    WriteFile(message.data, message.dataLength);
    m_nBytesReceived += message.dataLength;
    if (m_nBytesReceived == m_nComponentSize) {
        // Closing flushes the buffer, which the size check and the start of the installer both
        // need.
        CloseFile();
        if (!HasAnnouncedSize()) {
            FailDownload(notAsAnnounced);
            return;
        }
        const WORD next = static_cast<WORD>(m_nComponentIndex.load() + 1);
        m_nComponentIndex.store(next, std::memory_order_relaxed);
        // With 3 components, next is 1 and 2 after the first two and asks for another description;
        // after the last it is 3 and the installer is started.
        if (next < m_nComponentCount) {
            m_nSessionState.store(SESSION_STATE_COMPONENT_INFO_REQUEST);
        } else if (LaunchUpdateInstaller()) {
            // The folder now holds the running installer. With the flag cleared, the discard on
            // disconnect leaves it in place.
            m_bDownloading = false;
            m_bSucceeded.store(true, std::memory_order_relaxed);
            m_bFinished.store(true, std::memory_order_release);
            RequestClose();
        } else {
            // The server did its part: the interface logs in with the version it has.
            DiscardDownload();
            // LaunchUpdateInstaller has already set the failure text. The connection stays open,
            // and m_bFinished comes last so that its reader finds text and result ready.
            m_bSucceeded.store(false, std::memory_order_relaxed);
            AdvanceState(SESSION_STATE_BLOCK_WAIT, SESSION_STATE_LOGIN_REQUEST);
            m_bFinished.store(true, std::memory_order_release);
        }
        return;
    }
    // The block number would start again at 0 and overwrite the file.
    if (m_nCurrentBlock == kMaxBlocks - 1) {
        DebugPrint("[%s] ERROR: Component %d: %u of %u bytes after block %u: download failed",
                   m_szName, m_nComponentIndex.load(), static_cast<unsigned>(m_nBytesReceived),
                   static_cast<unsigned>(m_nComponentSize), static_cast<unsigned>(kMaxBlocks - 1));
        FailDownload(notAsAnnounced);
        return;
    }
    // Reached only while bytes are missing. An empty block also counts up, so a server that sends
    // nothing but empty blocks ends at the block limit above.
    ++m_nCurrentBlock;
    m_nBlocksReceived.fetch_add(1, std::memory_order_relaxed);
    m_nSessionState.store(SESSION_STATE_BLOCK_REQUEST);
}

void CServerConnectionUpdateSubHandler::SendCompatibilityRequest() {
    DWORD version = 0;
    const auto request = WriteCompatibilityRequest(*g_appVersion.Pack(&version));
    QueueServerMessage(GetSendQueue(), APPLICATION_COMPATIBILITY_REQUEST, request.data(),
                       request.size());
}

void CServerConnectionUpdateSubHandler::SendInfoRequest(DWORD applicationId) {
    const auto request = WriteInfoRequest(applicationId);
    QueueServerMessage(GetSendQueue(), APPLICATION_INFO_REQUEST, request.data(), request.size());
}

void CServerConnectionUpdateSubHandler::SendComponentInfoRequest(DWORD applicationId,
                                                                 WORD component) {
    const auto request = WriteComponentInfoRequest(applicationId, component);
    QueueServerMessage(GetSendQueue(), APPLICATION_COMPONENT_INFO_REQUEST, request.data(),
                       request.size());
}

void CServerConnectionUpdateSubHandler::SendBlockRequest(DWORD applicationId, WORD component,
                                                         WORD block) {
    const auto request = WriteBlockRequest(applicationId, component, block);
    QueueServerMessage(GetSendQueue(), APPLICATION_COMPONENT_BLOCK_REQUEST, request.data(),
                       request.size());
}

// Creates or empties the file and returns 0 or an error number.
int CServerConnectionUpdateSubHandler::OpenFile(const std::string& path) {
    m_pFile.reset(std::fopen(path.c_str(), "wb"));
    if (!m_pFile) {
        // Saved at once, because the trace may change errno. EIO stands in for an errno of 0,
        // which the caller would take for success.
        const int error = errno;
        DebugPrint("Error %d opening file %s", error, path.c_str());
        return error != 0 ? error : EIO;
    }
    return 0;
}

// Does not report back to the caller; missing bytes are found by HasAnnouncedSize once the
// component is complete.
void CServerConnectionUpdateSubHandler::WriteFile(const BYTE* data, DWORD length) {
    if (!m_pFile || length == 0) {
        return;
    }
    const std::size_t written = std::fwrite(data, 1, length, m_pFile.get());
    if (written == 0) {
        DebugPrint("Error %d writing file", static_cast<int>(written));
    }
}

// Releases the pointer first, so the deleter cannot close the file a second time. Buffered data is
// written during fclose, so an error of an earlier write may appear only here. Does nothing when
// no file is open.
void CServerConnectionUpdateSubHandler::CloseFile() {
    std::FILE* file = m_pFile.release();
    if (file != nullptr) {
        const int result = std::fclose(file);
        if (result != 0) {
            DebugPrint("Error %d closing file", result);
        }
    }
}

// Checks the installer's signature, makes the file executable and starts it; true only when it was
// started. The signature check must stay ahead of the other two steps. Each failure sets a text
// for the operator and leaves the cleanup to the caller.
bool CServerConnectionUpdateSubHandler::LaunchUpdateInstaller() {
    const char* path = m_szInstallerPath.c_str();
    if (m_szInstallerPath.empty()) {
        TraceInstallerCause("the update holds no installer");
        SetFailureText("The update was downloaded but not installed: it holds no installer.");
        return false;
    }
    std::string keyring;
    // A copy, because ReadString takes the capacity by pointer.
    ULONG capacity = kKeyringPathCapacity;
    if (!g_appProfile.ReadString(kKeyringValueName, &keyring, &capacity)) {
        keyring.clear();
    }
    // The signature is looked for beside the installer: for "setup" it is "setup.sig" in the
    // download folder, so the server has to send it as a component of its own. A negative result
    // is a negated error number, a positive one means that it did not verify.
    int result = nubrix::shell::VerifyDetachedSignature(m_szInstallerPath,
                                                        m_szInstallerPath + ".sig", keyring);
    if (result != 0) {
        TraceInstallerFailed(path, result);
        // Asked first, because without a keyring the result says nothing about the signature
        // itself.
        if (keyring.empty()) {
            TraceInstallerCause("no UpdateKeyring in the profile: the signature cannot be checked");
            SetFailureText(
                "The update was downloaded but not installed: no keyring to check its "
                "signature is set up (UpdateKeyring in the profile).");
        } else if (result < 0) {
            const std::string cause = std::string("the signature could not be checked: ") +
                                      nubrix::shell::kGpgvPath + ": " + std::strerror(-result);
            TraceInstallerCause(cause);
            SetFailureText(
                "The update was downloaded but not installed: its signature could "
                "not be checked (" +
                cause + ").");
        } else {
            const std::string cause = "the signature " + m_szInstallerPath +
                                      ".sig does not verify with the keyring " + keyring;
            TraceInstallerCause(cause);
            SetFailureText(
                "The update was downloaded but not installed: its installer's signature "
                "does not verify with the keyring " +
                keyring + ".");
        }
        return false;
    }
    std::vector<std::string> arguments;
    // The lock covers only the splitting into arguments, so the start of the program does not hold
    // up SetCommandLine.
    if (m_nLaunchMode == kLaunchWithCommandLine) {
        std::lock_guard guard(g_commandLineLock);
        arguments = nubrix::shell::SplitCommandLine(g_installerCommandLine);
    }
    result = nubrix::shell::MarkOwnerExecutable(m_szInstallerPath);
    // Downloaded files are created as plain data, so the start needs the execute permission first.
    // Both steps return 0 or a positive error number, which strerror puts into words below.
    if (result == 0) {
        result = nubrix::shell::SpawnProgram(m_szInstallerPath, arguments);
    }
    if (result != 0) {
        TraceInstallerFailed(path, result);
        const std::string cause =
            std::string("the installer could not be started: ") + std::strerror(result);
        TraceInstallerCause(cause);
        SetFailureText("The update was downloaded but its installer could not be started (" +
                       std::string(std::strerror(result)) + ").");
        return false;
    }
    return true;
}
