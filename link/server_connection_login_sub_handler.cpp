/*
 * Runs the login on the connection thread as a state machine: ProcessTimers queues the request and
 * later tests the audio path, while ProcessMessage takes the server's answers and moves the state
 * between the two. The outcome reaches the waiting user-interface thread through two atomic flags,
 * of which m_bLoginComplete is set last. After the login the same methods report status at
 * intervals and pass configuration, telephone and call messages on. The client id from
 * LOGIN_RESPONSE must be in place before the audio test and the client records use it.
 */
#include "link/server_connection_login_sub_handler.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "audio/codec/audio_codec_base.h"
#include "base/cpu_usage_monitor.h"
#include "base/debug_filter.h"
#include "base/debug_print.h"
#include "base/elapsed_timer.h"
#include "base/little_endian.h"
#include "base/system_timer_resolution.h"
#include "base/version_info.h"
#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "link/client_status.h"
#include "link/server_messages.h"
#include "logic/telephone_channel.h"
#include "platform/net/wsa_errors.h"
#include "platform/win32/text.h"
#include "platform/win32/time.h"
#include "platform/win32/wipe_secret.h"

namespace {

constexpr WORD kFiveMsFrames = 5;

// Reason 2, for example, gives kStatusAlreadyLoggedOn. A value outside 1 to 5 gives the general
// text, and so does the 0 that OnLoginRejected passes for a missing reason.
const char* RejectionText(BYTE reason) {
    switch (reason) {
        case 1:
            return kStatusLoginInvalid;
        case 2:
            return kStatusAlreadyLoggedOn;
        case 3:
            return kStatusIncompatible;
        case 4:
            return kStatusLoginDisabled;
        case 5:
            return kStatusControlPanelOnly;
        default:
            return kStatusLoginRejected;
    }
}

}  // namespace

CServerConnectionLoginSubHandler::CServerConnectionLoginSubHandler() = default;

CServerConnectionLoginSubHandler::~CServerConnectionLoginSubHandler() {
    nubrix::WipeSecret(&m_szPassword);
}

void CServerConnectionLoginSubHandler::SetCredentials(const char* loginName, const char* password) {
    nubrix::text::CopyCut(loginName != nullptr ? loginName : "", kServerTextUnits, &m_szLoginName);
    // Wiped before the new password is copied in, because assigning to a string may give up the
    // old memory without clearing it.
    nubrix::WipeSecret(&m_szPassword);
    nubrix::text::CopyCut(password != nullptr ? password : "", kServerTextUnits, &m_szPassword);
    SetName(m_szLoginName.c_str());
}

std::string CServerConnectionLoginSubHandler::GetTraceTag() const {
    return m_szLoginName.empty() ? std::string() : "{" + m_szLoginName + "}: ";
}

// Looks again after each sleep in WaitForProgress. The loop ends when the login is decided, when
// the connection has ended or when kLoginWaitMs runs out. If the connection ended first,
// OnDisconnected has cleared m_bLoginSucceeded and the result is false. A time-out asks for the
// close but does not wait for it.
bool CServerConnectionLoginSubHandler::WaitForLogin() {
    const CElapsedTimer deadline(kLoginWaitMs);
    while (IsConnected()) {
        WaitForProgress(deadline.GetRemaining());
        if (m_bLoginComplete.load(std::memory_order_acquire)) {
            break;
        }
        // A server that only keeps the connection alive must not hold the window.
        if (deadline.IsExpired()) {
            DebugPrint("{%s}: ERROR: No login within %u ms: closing the connection",
                       m_szLoginName.c_str(), static_cast<unsigned>(kLoginWaitMs));
            RequestClose();
            return false;
        }
    }
    return m_bLoginSucceeded.load(std::memory_order_acquire);
}

void CServerConnectionLoginSubHandler::OnConnected() {
    m_bSystemRecordReceived = false;
}

// Cleared so that a later connection through this handler does not see the result of the old one.
void CServerConnectionLoginSubHandler::OnDisconnected() {
    m_bSystemRecordReceived = false;
    m_bLoginComplete.store(false, std::memory_order_relaxed);
    m_bLoginSucceeded.store(false, std::memory_order_relaxed);
    m_bAudioStarted.store(false, std::memory_order_relaxed);
}

// Moves on only if the state is still from, and tells whether it did. If RequestClose has set the
// state to -1 while the login request was being queued, the exchange from 9 to 10 fails and -1
// stays; a plain store would set the protocol going again.
bool CServerConnectionLoginSubHandler::AdvanceState(int from, int to) {
    // A close asked for by the user-interface thread meanwhile must stay in force.
    return m_nSessionState.compare_exchange_strong(from, to);
}

// Does the work of the current state and moves it on. GetTimerWaitMs has to agree with it: a state
// with work to do here must give a short wait there, or the thread sleeps past it.
void CServerConnectionLoginSubHandler::ProcessTimers() {
    switch (m_nSessionState.load()) {
        case SESSION_STATE_LOGIN_REQUEST: {
            auto request = WriteLoginRequest(m_szLoginName, m_szPassword, std::time(nullptr));
            QueueServerMessage(GetSendQueue(), LOGIN_REQUEST, request.data(), request.size());
            nubrix::WipeSecret(request.data(), request.size());
            // The answer is read by this same thread in a later pass, so the state is already
            // LOGIN_WAIT when LOGIN_ACCEPTED is looked at, although the request was queued first.
            AdvanceState(SESSION_STATE_LOGIN_REQUEST, SESSION_STATE_LOGIN_WAIT);
            break;
        }
        case SESSION_STATE_AUDIO_PATH_TEST:
            if (!m_bSystemRecordReceived) {
                // The passes go on meanwhile, so the record can still be received.
                if (!m_systemRecordWait.IsExpired()) {
                    break;
                }
                DebugPrint(
                    "{%s}: No system record within %u ms: audio path test with the stored one",
                    m_szLoginName.c_str(), static_cast<unsigned>(kSystemRecordWaitMs));
            }
            // Can hold the connection thread for about kAudioTestTries times kAudioTestWaitMs. No
            // frames are read and no keep-alives sent meanwhile, so raising either constant eats
            // into the peer's time-out.
            if (TestReturnAudioPath()) {
                m_bLoginSucceeded.store(true, std::memory_order_release);
                if (AdvanceState(SESSION_STATE_AUDIO_PATH_TEST, SESSION_STATE_AUDIO_START_WAIT)) {
                    // Empties the queue used for the login and makes the owner's queue the active
                    // one, so the client status goes out through that. Skipped when a close came
                    // in between.
                    SetSendQueue(&m_pOwner->GetSendQueue());
                }
            } else {
                m_bLoginSucceeded.store(false, std::memory_order_release);
                RequestClose();
            }
            // Written last: WaitForLogin reads m_bLoginSucceeded as soon as it sees this flag, so
            // the outcome must already be stored.
            m_bLoginComplete.store(true, std::memory_order_release);
            break;
        case SESSION_STATE_AUDIO_START_WAIT:
            if (!m_bAudioStarted.load(std::memory_order_acquire) ||
                !AdvanceState(SESSION_STATE_AUDIO_START_WAIT, SESSION_STATE_LOGGED_IN)) {
                break;
            }
            [[fallthrough]];
        case SESSION_STATE_LOGGED_IN:
            if (m_statusTimer.IsExpired()) {
                SendClientStatus();
                m_statusTimer.Restart(kStatusIntervalMs);
            }
            break;
        default:
            break;
    }
}

// 0 asks for another pass at once, because ProcessTimers has work in that state. LOGIN_WAIT falls
// under the default: the server's answer makes the socket readable and ends the wait without a
// deadline.
DWORD CServerConnectionLoginSubHandler::GetTimerWaitMs() const {
    switch (m_nSessionState.load()) {
        case SESSION_STATE_LOGIN_REQUEST:
            return 0;
        case SESSION_STATE_AUDIO_PATH_TEST:
            return m_bSystemRecordReceived ? 0 : m_systemRecordWait.GetRemaining();
        case SESSION_STATE_AUDIO_START_WAIT:
            // SetAudioStarted wakes the thread.
            return m_bAudioStarted.load(std::memory_order_acquire) ? 0 : kNoTimerDue;
        case SESSION_STATE_LOGGED_IN:
            return m_statusTimer.GetRemaining();
        default:
            return kNoTimerDue;
    }
}

// Opens the UDP audio socket towards the server and tries it until one attempt gets an answer. On
// success the socket stays open in the owner. On failure it is closed, the owner gets the failure
// status and its client id goes back to -1. A socket that could not be opened counts as a failed
// test.
bool CServerConnectionLoginSubHandler::TestReturnAudioPath() {
    std::string localAddress;
    ULONG capacity = kAddressCapacity;
    g_appProfile.GetClientIPAddress(&localAddress, &capacity);
    const std::uint32_t peer = GetPeerAddress();
    char remoteAddress[16];
    // The address is in network order, so on a little-endian machine the lowest byte is the first
    // number: 0x04030201 becomes 1.2.3.4. The longest text has 15 characters and fills the buffer
    // with its terminator.
    std::snprintf(remoteAddress, sizeof(remoteAddress), "%d.%d.%d.%d", peer & 0xFF,
                  (peer >> 8) & 0xFF, (peer >> 16) & 0xFF, (peer >> 24) & 0xFF);
    std::uint16_t remotePort = 0;
    // The port comes from the stored configuration, which the system record replaces.
    // ProcessTimers therefore gives that record time to arrive before the test.
    if (m_pOwner->IsPrimaryServer()) {
        g_configurationData.GetServerAudioPort(&remotePort);
    } else {
        g_configurationData.GetSecondaryServerAudioPort(&remotePort);
    }

    CIpSocket& socket = m_pOwner->GetAudioSocket();
    bool passed = false;
    if (socket.OpenUdp(localAddress.c_str(), 0, remoteAddress, remotePort) == 0) {
        DebugPrint("{%s}: Created Audio Socket (Source port: %d)", m_szLoginName.c_str(),
                   socket.GetLocalPort());
        for (int attempt = 0; attempt < kAudioTestTries && !passed; ++attempt) {
            passed = TryAudioPath(socket, m_pOwner->GetClientId());
        }
    }
    if (passed) {
        return true;
    }
    socket.Close();
    m_pOwner->SetStatus(kStatusReturnPathFailed);
    DebugPrint("{%s}: %s", m_szLoginName.c_str(), kStatusReturnPathFailed);
    m_pOwner->SetClientId(-1);
    return false;
}

// Sends the client id as two bytes, low byte first (258 goes out as 02 01), and waits for a
// datagram whose content is not looked at. A failed send does not end the attempt, since the
// answer to an earlier one may still arrive. An oversized datagram is traced and the wait goes on;
// other socket errors give false at once.
bool CServerConnectionLoginSubHandler::TryAudioPath(CIpSocket& socket, std::int16_t clientId) {
    BYTE test[2];
    StoreLe16(test, static_cast<std::uint16_t>(clientId));
    if (socket.Send(test, sizeof(test)) < static_cast<int>(sizeof(test))) {
        DebugPrint("{%s}: ERROR failed to send audio test message!", m_szLoginName.c_str());
    }
    BYTE buffer[kAudioTestBufferBytes];
    CElapsedTimer wait(kAudioTestWaitMs);
    while (!wait.IsExpired()) {
        const int result = socket.Receive(buffer, sizeof(buffer));
        if (result >= 0) {
            return true;  // any datagram, an empty one too
        }
        if (result != -WSAEWOULDBLOCK) {
            DebugPrint("{%s}: Audio receive socket recv error: %d", m_szLoginName.c_str(), -result);
            if (result != -WSAEMSGSIZE) {
                return false;
            }
        }
        // The answer makes the socket readable; a test that drives the clock polls.
        const int descriptor = socket.GetDescriptor();
        if (nubrix::win32::IsTickCountDriven() || descriptor < 0) {
            Sleep(1);
        } else {
            // The wake event can also be set by a posted message or a decision, so returning from
            // the wait proves nothing: the loop goes back to the deadline and to Receive.
            GetWakeEvent().Wait(std::chrono::milliseconds(wait.GetRemaining()), descriptor);
        }
    }
    DebugPrint("{%s}: Timeout waiting for audio path test to complete.", m_szLoginName.c_str());
    return false;
}

void CServerConnectionLoginSubHandler::SendClientStatus() {
    ClientAudioCounters counters;
    m_pOwner->GetAudioCounters(&counters);
    int systemPercent = 0;
    int processPercent = 0;
    g_cpuUsageMonitor.GetUsage(&systemPercent, &processPercent);
    ClientStatus status;
    status.packetsReceived = counters.packetsReceived;
    status.packetsLost = counters.packetsLost;
    status.bytesReceived = counters.bytesBeforeDecoding;
    status.bytesSent = counters.bytesAfterEncoding;
    status.systemCpuPercent = static_cast<BYTE>(systemPercent);
    status.processCpuPercent = static_cast<BYTE>(processPercent);
    status.peakJitterMs = counters.peakJitterMs;
    status.jitterBufferMs = counters.jitterBufferMs;
    const auto message = WriteClientStatus(status);
    QueueServerMessage(GetSendQueue(), CLIENT_STATUS, message.data(), message.size());
}

// Of the cases here only LOGIN_ACCEPTED depends on the session state; the others are handled
// whenever they arrive. LOGIN_RESPONSE has to come before LOGIN_ACCEPTED, because the audio test
// sends the client id that the response sets.
void CServerConnectionLoginSubHandler::ProcessMessage(WORD messageId, WORD parameter,
                                                      const BYTE* payload, int payloadLength) {
    switch (messageId) {
        case LOGIN_RESPONSE:
            OnLoginResponse(payload, payloadLength);
            break;
        case LOGIN_ACCEPTED:
            // A repeated acceptance must not run the audio test again under running audio.
            if (AdvanceState(SESSION_STATE_LOGIN_WAIT, SESSION_STATE_AUDIO_PATH_TEST)) {
                // The wait starts with the acceptance. A system record that came earlier on this
                // connection has already set m_bSystemRecordReceived, and the audio test then
                // starts without waiting.
                m_systemRecordWait.Restart(kSystemRecordWaitMs);
            } else {
                DebugPrint("[%s] LOGIN_ACCEPTED ignored: no login awaited", m_szName);
            }
            break;
        case CLIENT_DEBUG_FILTER:
            OnDebugFilter(parameter, payload, payloadLength);
            break;
        case CLIENT_AUDIO_STATISTICS:
            OnAudioStatistics(payload, payloadLength);
            break;
        case LOGIN_REJECTED:
            OnLoginRejected(payload, payloadLength);
            break;
        case RELEASE_REMOTE_SELECTOR_REQUEST:
            OnReleaseRemoteSelector();
            break;
        case DIAL_SEQUENCE_REQUEST:
            OnDialSequence(payload, payloadLength);
            break;
        case CLIENT_CONFIGURATION_UPDATE:
        case CONFIGURATION_DATA_CLIENT:
            OnClientRecord(payload, payloadLength);
            break;
        case CONFIGURATION_DATA_CLIENT_OPTIONS:
            OnClientOptions(payload, payloadLength);
            break;
        case CONFIGURATION_DATA_SYSTEM:
            OnSystemRecord(payload, payloadLength);
            break;
        case CONFIGURATION_DATA_CLIENT_CREDENTIALS:
            OnCredentials(payload, payloadLength);
            break;
        case CONTROL_PANEL_CALL_NOTIFICATION_ON:
        case CONTROL_PANEL_CALL_NOTIFICATION_OFF:
            OnControlPanelCall(messageId, payload, payloadLength);
            break;
        default:
            DebugPrint("[%s] Message ID %d not recognized (Size of message: %d bytes)", m_szName,
                       messageId, payloadLength);
            break;
    }
}

void CServerConnectionLoginSubHandler::OnLoginResponse(const BYTE* payload, int payloadLength) {
    LoginResponseMessage message;
    if (!ReadLoginResponse(payload, payloadLength, &message)) {
        DebugPrint("[%s] LOGIN_RESPONSE ignored: %d bytes", m_szName, payloadLength);
        return;
    }
    m_pOwner->SetClientId(message.clientId);
    g_serverVersion.Unpack(message.serverVersion);
    m_pOwner->SetNames(message.talkName, message.listenName);
}

void CServerConnectionLoginSubHandler::OnDebugFilter(WORD parameter, const BYTE* payload,
                                                     int payloadLength) {
    DebugFilterMessage message;
    ReadDebugFilter(parameter, payload, payloadLength, &message);
    DebugPrint("[%s] Processing CLIENT_DEBUG_FILTER ... # of filters: %d", m_szName, message.count);
    if (message.wordCount != message.count) {
        DebugPrint("[%s] CLIENT_DEBUG_FILTER carries %d bytes: %d filters used", m_szName,
                   payloadLength, message.wordCount);
    }
    // The number of filters the payload carries is passed on, not the announced count: if 8 are
    // announced and 5 arrive, 5 are set.
    g_debugFilter.SetFilters(static_cast<std::int16_t>(message.wordCount), message.words.data());
}

void CServerConnectionLoginSubHandler::OnAudioStatistics(const BYTE* payload, int payloadLength) {
    AudioStatisticsMessage message;
    if (!ReadAudioStatistics(payload, payloadLength, &message)) {
        DebugPrint("[%s] CLIENT_AUDIO_STATISTICS ignored: %d bytes", m_szName, payloadLength);
        return;
    }
    m_pOwner->SetSendPacketsReceived(message.packetsReceived);
    m_pOwner->SetSendPacketsLost(message.packetsLost);
}

void CServerConnectionLoginSubHandler::OnLoginRejected(const BYTE* payload, int payloadLength) {
    BYTE reason = 0;
    if (!ReadLoginRejected(payload, payloadLength, &reason)) {
        // Without its reason the rejection still counts, as an unspecified one.
        DebugPrint("[%s] LOGIN_REJECTED without a reason", m_szName);
    }
    // The main window traces the status of the failed connect.
    m_pOwner->SetStatus(RejectionText(reason));
    // m_bLoginComplete is not set here: WaitForLogin is released when the connection has ended and
    // then finds no successful login. The status is stored before the close is asked for, so it is
    // in place by then.
    RequestClose();
}

void CServerConnectionLoginSubHandler::OnReleaseRemoteSelector() {
    DebugPrint("{%s}: Processing RELEASE_REMOTE_SELECTOR_REQUEST from Client ID",
               m_szLoginName.c_str());
    m_pOwner->SetRefresh(1);
    if (CTelephoneChannel* channel = m_pOwner->GetTelephoneChannel()) {
        channel->Release();
    }
}

void CServerConnectionLoginSubHandler::OnDialSequence(const BYTE* payload, int payloadLength) {
    DialSequenceMessage message;
    if (!ReadDialSequence(payload, payloadLength, &message)) {
        DebugPrint("[%s] DIAL_SEQUENCE_REQUEST ignored: %d bytes", m_szName, payloadLength);
        return;
    }
    DebugPrint("{%s}: Processing DIAL_SEQUENCE_REQUEST for %s ", m_szLoginName.c_str(),
               message.digits.c_str());
    if (CTelephoneChannel* channel = m_pOwner->GetTelephoneChannel()) {
        channel->Dial(message.digits);
    }
}

void CServerConnectionLoginSubHandler::OnClientRecord(const BYTE* payload, int payloadLength) {
    const std::int16_t clientId = m_pOwner->GetClientId();
    g_configurationData.SetClientRecord(clientId, payload, static_cast<unsigned>(payloadLength));
    BYTE codec = 0;
    g_configurationData.GetClientAudioCodec(clientId, &codec);
    // The usual Windows timer tick of about 15 ms is longer than a 5 ms frame, so such a codec
    // needs the 1 ms resolution. Nothing here takes it back when a later record names another
    // codec.
    if (GetCodecFrameMs(codec) == kFiveMsFrames) {
        SetSystemTimerResolution(1);
    }
    // During the login the record is only stored: the audio start that follows reads it.
    if (m_bLoginComplete.load(std::memory_order_acquire)) {
        m_pOwner->RequestAudioRestart();
    }
}

void CServerConnectionLoginSubHandler::OnClientOptions(const BYTE* payload, int payloadLength) {
    DebugPrint("{%s}: Processing CONFIGURATION_DATA_CLIENT_OPTIONS (Size: %d)",
               m_szLoginName.c_str(), payloadLength);
    g_configurationData.SetClientOptions(m_pOwner->GetClientId(), payload,
                                         static_cast<unsigned>(payloadLength));
}

// Stores the new system record and carries its server addresses and ports over into the profile.
// During the login only the secondary server's entries are written. After it, a change of the
// primary address, its alternate, the data port or the audio port also ends the connection.
void CServerConnectionLoginSubHandler::OnSystemRecord(const BYTE* payload, int payloadLength) {
    m_bSystemRecordReceived = true;
    std::uint32_t profileServer = 0;
    g_appProfile.GetServerIpv4(&profileServer);
    const bool afterLogin = m_bLoginComplete.load(std::memory_order_acquire);

    // SetSystemRecord replaces the stored values, so the old ones are read out first; afterwards
    // there would be nothing left to compare with.
    std::uint32_t previousServer = 0;
    std::uint32_t previousAlternate = 0;
    std::uint16_t previousDataPort = 0;
    std::uint16_t previousAudioPort = 0;
    std::uint32_t previousSecondary = 0;
    std::uint32_t previousAlternateSecondary = 0;
    g_configurationData.GetServerAddress(&previousServer);
    g_configurationData.GetAlternateServerAddress(&previousAlternate);
    g_configurationData.GetServerDataPort(&previousDataPort);
    g_configurationData.GetServerAudioPort(&previousAudioPort);
    g_configurationData.GetSecondaryServerAddress(&previousSecondary);
    g_configurationData.GetAlternateSecondaryServerAddress(&previousAlternateSecondary);

    g_configurationData.SetSystemRecord(payload, static_cast<unsigned>(payloadLength));
    std::uint32_t server = 0;
    std::uint32_t alternate = 0;
    std::uint16_t dataPort = 0;
    std::uint16_t audioPort = 0;
    std::uint32_t secondary = 0;
    std::uint32_t alternateSecondary = 0;
    std::uint16_t secondaryDataPort = 0;
    g_configurationData.GetServerAddress(&server);
    g_configurationData.GetAlternateServerAddress(&alternate);
    g_configurationData.GetServerDataPort(&dataPort);
    g_configurationData.GetServerAudioPort(&audioPort);
    g_configurationData.GetSecondaryServerAddress(&secondary);
    g_configurationData.GetAlternateSecondaryServerAddress(&alternateSecondary);
    g_configurationData.GetSecondaryServerDataPort(&secondaryDataPort);

    // The operator reaches the server through its alternate address when the profile
    // names it; the alternates are then the ones written back.
    const bool alternateInUse = profileServer == (afterLogin ? previousAlternate : alternate);
    if (afterLogin && (server != previousServer || alternate != previousAlternate ||
                       dataPort != previousDataPort || audioPort != previousAudioPort)) {
        // Say the old record had server A and alternate B, the new one has A and C, and the
        // profile names B. After the login the profile is compared with the old alternate, so the
        // alternate counts as in use and C is written. Compared with the new one, B would not
        // match and would stay in the profile. A new alternate of 0 counts as none.
        if (alternateInUse && alternate != 0) {
            if (alternate != previousAlternate) {
                g_appProfile.SetServerIpv4(alternate);
            }
        } else if (server != previousServer) {
            g_appProfile.SetServerIpv4(server);
        }
        // A changed audio port alone writes nothing to the profile but still ends the connection;
        // TestReturnAudioPath reads that port from g_configurationData at the next login.
        if (dataPort != previousDataPort) {
            g_appProfile.SetDataIpPort(dataPort);
        }
        // The connection ends only after the current pass, so the secondary server's entries below
        // are still written.
        RequestClose();
    }
    // During the login there is nothing to compare with: the secondary is always written.
    if (alternateInUse && alternateSecondary != 0) {
        if (!afterLogin || alternateSecondary != previousAlternateSecondary) {
            g_appProfile.SetSecondaryServerIpv4(alternateSecondary);
        }
    } else if (!afterLogin || secondary != previousSecondary) {
        g_appProfile.SetSecondaryServerIpv4(secondary);
    }
    g_appProfile.SetSecondaryServerIpPort(secondaryDataPort);
}

void CServerConnectionLoginSubHandler::OnCredentials(const BYTE* payload, int payloadLength) {
    DebugPrint("{%s}: Processing CONFIGURATION_DATA_CLIENT_CREDENTIALS", m_szLoginName.c_str());
    CredentialsMessage message;
    if (!ReadCredentials(payload, payloadLength, &message)) {
        // A cut password must not replace the stored one.
        DebugPrint("[%s] CONFIGURATION_DATA_CLIENT_CREDENTIALS ignored: %d bytes", m_szName,
                   payloadLength);
        return;
    }
    CDeviceRegistry registry(m_pOwner->GetInterfaceIndex());
    // Stored under the owner's interface index. The running session keeps the name and password
    // given to SetCredentials.
    registry.SetUserNameAndPassword(message.loginName, message.password);
    nubrix::WipeSecret(&message.password);
}

// Whatever is not the ON id is taken as OFF, which holds because ProcessMessage calls this for
// those two ids only. The panel id is read as signed and handed on as a WORD, so -1 would arrive
// as 65535.
void CServerConnectionLoginSubHandler::OnControlPanelCall(WORD messageId, const BYTE* payload,
                                                          int payloadLength) {
    std::int16_t panelId = 0;
    if (!ReadControlPanelCall(payload, payloadLength, &panelId)) {
        DebugPrint("[%s] Message ID %d ignored: %d bytes", m_szName, messageId, payloadLength);
        return;
    }
    if (messageId == CONTROL_PANEL_CALL_NOTIFICATION_ON) {
        DebugPrint("{%s}: Processing CONTROL_PANEL_CALL_NOTIFICATION_ON from Client %d ",
                   m_szLoginName.c_str(), panelId);
        m_pOwner->OnCallNotificationOn(static_cast<WORD>(panelId));
    } else {
        DebugPrint("{%s}: Processing CONTROL_PANEL_CALL_NOTIFICATION_OFF from Client %d ",
                   m_szLoginName.c_str(), panelId);
        m_pOwner->OnCallNotificationOff(static_cast<WORD>(panelId));
    }
}
