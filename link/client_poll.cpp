// The interface client's 100 ms polls while logged in: the connection, the telephone
// line, voice activity and the logic inputs. User-interface thread; every message goes
// to the client's send queue, which drops it outside a login.
#include "audio/audio_graph.h"
#include "base/debug_print.h"
#include "config/configuration_data.h"
#include "link/client.h"
#include "link/server_messages.h"
#include "logic/telephone_channel.h"

// Messages without a body pass a null payload and length 0, as CALLER_ID_NOTIFICATION_OFF does.
void CClient::Post(WORD messageId, const void* payload, DWORD length) {
    QueueServerMessage(&m_sendQueue, messageId, payload, length);
}

// Returns false both when the client was not connected and when the loss is found in this pass. A
// loss moves the state to pending with a fresh retry count, so the next call stops at the first
// test instead of disconnecting again.
bool CClient::PollConnection() {
    if (m_nState != CLIENT_STATE_CONNECTED) {
        return false;
    }
    const bool connected = m_serverConnection.IsConnected();
    if (!connected) {
        Disconnect();
        m_nState = CLIENT_STATE_CONNECTION_PENDING;
        m_nRetries = kLostConnectionRetries;
    }
    // Also runs in the pass that found the link lost, so the silence suppression time still
    // follows the line.
    if (CTelephoneChannel* channel = GetTelephoneChannel()) {
        PollTelephoneLine(channel);
    }
    return connected;
}

void CClient::PollTelephoneLine(CTelephoneChannel* channel) {
    int was = kPhoneStateIdle;
    int is = kPhoneStateIdle;
    if (!channel->GetStateChange(&was, &is)) {
        return;
    }
    const bool ringingChanged = was == kPhoneStateRinging || is == kPhoneStateRinging;
    // Connected counts as newly off hook only if off-hook was not the state before: ringing to
    // connected reports the line active, off-hook to connected does not report it a second time.
    const bool offHookNow =
        is == kPhoneStateOffHook || (is == kPhoneStateConnected && was != kPhoneStateOffHook);
    const bool released =
        (was == kPhoneStateOffHook && is != kPhoneStateConnected) || was == kPhoneStateConnected;
    const std::int16_t clientId = GetClientId();

    // HasCallerId is asked only on a state change, so an ID that arrives after ringing began goes
    // out when the line is answered. The flag prevents a second notification until the first is
    // withdrawn.
    if ((is == kPhoneStateRinging || offHookNow) && !m_bCallerIdSent && channel->HasCallerId()) {
        char callerId[kServerTextUnits + 1] = {};
        channel->GetCallerId(callerId, sizeof(callerId));
        const auto message = WriteCallerIdOn(callerId);
        Post(CALLER_ID_NOTIFICATION_ON, message.data(), message.size());
        m_bCallerIdSent = true;
    }
    // Ringing to connected keeps the caller ID on; the release branch below withdraws it when that
    // call ends.
    if (ringingChanged && was == kPhoneStateRinging && is != kPhoneStateConnected &&
        m_bCallerIdSent) {
        Post(CALLER_ID_NOTIFICATION_OFF, nullptr, 0);
        m_bCallerIdSent = false;
    }
    // Without auto-answer, ringing to connected posts two messages in this order: ringing ended
    // here, then line active below.
    if (ringingChanged && !channel->IsAutoAnswerEnabled()) {
        const auto message = WriteTelephoneLineState(
            clientId, is == kPhoneStateRinging ? kLineRingingStarted : kLineRingingEnded);
        Post(TELEPHONE_LINE_STATE_NOTIFICATION, message.data(), message.size());
    }
    if (offHookNow || released) {
        const auto message =
            WriteTelephoneLineState(clientId, offHookNow ? kLineActive : kLineReleased);
        Post(TELEPHONE_LINE_STATE_NOTIFICATION, message.data(), message.size());
    }
    if (is == kPhoneStateConnected) {
        std::uint16_t silence = 0;
        g_configurationData.GetClientSilenceSuppressionTime(clientId, &silence);
        SetSilenceSuppressionTime(silence);
    }
    // Example: connected to idle has already posted kLineReleased above; here the caller ID is
    // withdrawn, silence suppression goes back to 0 and the remote selector is released.
    if (released) {
        if (m_bCallerIdSent) {
            Post(CALLER_ID_NOTIFICATION_OFF, nullptr, 0);
            m_bCallerIdSent = false;
        }
        SetSilenceSuppressionTime(0);
        const auto message = WriteReleaseRemoteSelectorRequest(clientId);
        Post(RELEASE_REMOTE_SELECTOR_REQUEST, message.data(), message.size());
    }
    DebugPrint("Phone connection state changed: Was %d ... Is %d.", was, is);
}

// Without an audio graph or transmit filter this does nothing and leaves no trace; a negative
// result is only traced, so callers cannot tell that the time was not applied.
void CClient::SetSilenceSuppressionTime(WORD ms) {
    CAudioTxFilter* tx = m_pAudioGraph ? m_pAudioGraph->GetAudioTxFilter() : nullptr;
    if (tx != nullptr && tx->SetSilenceSuppressionTime(ms) < 0) {
        DebugPrint("{%s}: ERROR: Unable to set Silence Suppression Time", m_szSessionName.c_str());
    }
}

void CClient::PollVoiceActivity() {
    CAudioTxFilter* tx = m_pAudioGraph ? m_pAudioGraph->GetAudioTxFilter() : nullptr;
    if (tx == nullptr) {
        return;
    }
    bool active = false;
    tx->GetVoiceActive(&active);
    if (active != m_bVoiceActive) {
        std::uint16_t vadTime = 0;
        g_configurationData.GetClientVoiceActivityDetectionTime(GetClientId(), &vadTime);
        if (vadTime != 0) {
            const auto message = WriteVoiceActivity(active);
            Post(VOICE_ACTIVITY_NOTIFICATION, message.data(), message.size());
        }
    }
    // Stored even when a detection time of 0 suppressed the message, so switching detection on
    // later reports the next change, not the current state.
    m_bVoiceActive = active;
}

void CClient::SendLogicInputStates() {
    if (!m_logic.PollInputs()) {
        return;
    }
    // Both inputs go into one message whichever of them changed; an input that is not configured
    // is reported as inactive.
    const auto message =
        WriteLogicInputState(m_logic.IsInputConfigured(0) && m_logic.IsInputActive(0),
                             m_logic.IsInputConfigured(1) && m_logic.IsInputActive(1));
    Post(LOGIC_INPUT_STATE_NOTIFICATION, message.data(), message.size());
    SetRefresh(1);
}
