// The interface client's way to a login: the credentials from the profile, the local
// and server addresses, the TCP connection to the primary or the secondary server, the
// update and login exchanges, and the retries of an attempt that did not reach the
// server. User-interface thread; it blocks while the connection thread talks.
#include <algorithm>
#include <cstdio>

#include "base/debug_print.h"
#include "base/network_addresses.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "link/client_status.h"
#include "platform/win32/wipe_secret.h"

namespace {

// What a host name stored as the secondary address reads as.
constexpr std::uint32_t kNoDottedAddress = 0xFFFFFFFFu;

}  // namespace

bool CClient::IsReadyToConnect() const {
    return m_nState == CLIENT_STATE_CONNECTION_PENDING &&
           (m_nRetries == 0 || m_retryTimer.IsExpired());
}

bool CClient::Connect() {
    std::string loginName;
    std::string password;
    ULONG nameCapacity = CDeviceRegistry::kCredentialCapacity;
    ULONG passwordCapacity = CDeviceRegistry::kCredentialCapacity;
    CDeviceRegistry(m_nInterfaceIndex)
        .GetUserNameAndPassword(&loginName, &nameCapacity, &password, &passwordCapacity);
    const bool loggedIn = Login(loginName, password);
    nubrix::WipeSecret(&password);
    if (!loggedIn) {
        return false;
    }
    if (StartAudioCaptureAndPlayback() != 0) {
        SetStatus(kStatusAudioStartFailed);
        Disconnect();
        return false;
    }
    SetStatus(kStatusConnected);
    m_serverConnection.SetAudioStarted();
    return true;
}

bool CClient::Login(const std::string& loginName, const std::string& password) {
    m_nState = CLIENT_STATE_CONNECTING;
    if (!StartServerSession(loginName, password)) {
        CountFailedAttempt();
        return false;
    }
    m_nRetries = 0;

    if (m_serverConnection.WaitForUpdateCheck()) {
        if (m_pWindows == nullptr) {
            // Nobody can decide on the offer: the login goes on without it.
            DebugPrint("%sUpdate offered but no window to show it: declined", TraceTag().c_str());
            m_serverConnection.SetDownloadDecision(false);
        } else if (m_pWindows->RunUpdateDialog(m_serverConnection)) {
            m_pWindows->PostQuit(0);
            return false;
        }
    }
    if (!m_serverConnection.IsCompatible()) {
        SetStatus(kStatusIncompatible);
        if (m_serverConnection.IsConnected()) {
            m_serverConnection.CloseAndWait();
        }
        m_nState = CLIENT_STATE_FAILED;
        return false;
    }
    if (m_serverConnection.WaitForLogin()) {
        SetStatus("");
        m_nState = CLIENT_STATE_CONNECTED;
        return true;
    }
    // The login part has asked for the close; the socket is free again only once the
    // connection thread has let go of it.
    m_serverConnection.CloseAndWait();
    m_nState = CLIENT_STATE_FAILED;
    return false;
}

void CClient::CountFailedAttempt() {
    if (m_nRetries <= 0) {
        m_nState = CLIENT_STATE_FAILED;
    } else {
        m_nState = CLIENT_STATE_CONNECTION_PENDING;
        --m_nRetries;
    }
    m_retryTimer.Restart(kRetryIntervalMs);
}

bool CClient::StartServerSession(const std::string& loginName, const std::string& password) {
    SetClientId(-1);
    m_szSessionName = loginName;
    if (!ConnectToServer()) {
        return false;  // the main window traces the status of a failed connect
    }
    m_serverConnection.SetCredentials(loginName.c_str(), password.c_str());
    m_serverConnection.SetOwner(this);
    if (!m_serverConnection.StartConnectionThread(&m_serverSocket)) {
        m_serverSocket.Close();
        return false;
    }
    return true;
}

bool CClient::ConnectToServer() {
    std::string server;
    std::string local;
    ULONG serverCapacity = CDeviceRegistry::kAddressCapacity;
    ULONG localCapacity = CDeviceRegistry::kAddressCapacity;
    g_appProfile.GetServerIPAddress(&server, &serverCapacity);
    g_appProfile.GetClientIPAddress(&local, &localCapacity);

    if (!IsLocalIpAddress(local.c_str())) {
        char primary[kLocalIpAddressChars] = {};
        if (!GetPrimaryLocalIpAddress(primary, sizeof(primary))) {
            g_appProfile.SetClientIPAddress("");
            SetStatus(kStatusLocalAddressInvalid);
            return false;
        }
        local = primary;
        g_appProfile.SetClientIPAddress(local);
    }

    char resolved[kLocalIpAddressChars] = {};
    if (ResolveHostAddress(server.c_str(), resolved, sizeof(resolved)) != 0) {
        SetStatus(kStatusHostNotResolved);
        return false;
    }
    std::uint16_t dataPort = CDeviceRegistry::kDefaultServerPort;
    g_appProfile.GetDataIpPort(&dataPort);
    if (m_serverSocket.OpenTcpClient(local.c_str(), 0, resolved, dataPort) == 0) {
        SetPrimaryServer(true);
        return true;
    }

    std::uint32_t secondary = 0;
    g_appProfile.GetSecondaryServerIpv4(&secondary);
    // A name is never resolved here; nothing is sent to what it would read as.
    if (secondary == 0 || secondary == kNoDottedAddress) {
        SetStatus(kStatusUnableToConnect);
        return false;
    }
    std::uint16_t secondaryPort = CDeviceRegistry::kDefaultServerPort;
    g_appProfile.GetSecondaryServerIpPort(&secondaryPort);
    char secondaryText[16];
    std::snprintf(secondaryText, sizeof(secondaryText), "%u.%u.%u.%u", secondary & 0xFF,
                  (secondary >> 8) & 0xFF, (secondary >> 16) & 0xFF, (secondary >> 24) & 0xFF);
    if (m_serverSocket.OpenTcpClient(local.c_str(), 0, secondaryText, secondaryPort) != 0) {
        SetStatus(kStatusUnableToConnect);
        return false;
    }
    SetPrimaryServer(false);
    return true;
}

void CClient::Disconnect() {
    if (m_nState != CLIENT_STATE_CONNECTED) {
        return;
    }
    CloseStatisticsWindow();
    StopAudioCaptureAndPlayback();
    m_serverConnection.CloseAndWait();
    m_audioSocket.Close();
    m_nState = CLIENT_STATE_READY_TO_CONNECT;
    SetClientId(-1);
}
