// The runtime's events of one channel, on the telephone event thread.
#include <cstdio>
#include <cstring>

#include "base/debug_print.h"
#include "logic/telephone_channel.h"
#include "logic/telephone_interface.h"

namespace {

// Drives the channel's state from the runtime's events. OnEvent takes the channel lock and passes
// the event on; the handlers update the phone state and caller ID for the poll and start or stop
// the audio streams. An incoming call runs from ring to off-hook to connected, while an outgoing
// call goes off hook, dials, and is connected only when call progress says so. A lost loop current
// leads to an on-hook request, whose own event then resets the state. The ring mark in answerState
// is what tells an answered call from a line seized to dial.
constexpr int kTextBytes = 256;
// LogTermination compares its kind argument with a literal 2, so this value must stay in step with
// it.
constexpr int kStreamTermination = 2;
constexpr int kPlayTermination = 1;

// The first 16-bit field of an event's data; 0 when the event has none.
unsigned short FirstField(const void* data) {
    unsigned short value = 0;
    if (data != nullptr) {
        // Copied bytewise, so the event data need not be aligned.
        std::memcpy(&value, data, sizeof(value));
    }
    return value;
}

// A null result makes the caller trace the raw code. CR_CNCT is not listed because OnCallProgress
// handles it first.
const char* CallProgressWord(long result) {
    switch (result) {
        case CR_BUSY:
            return "LineBusy.";
        case CR_NOANS:
            return "No answer.";
        case CR_NORB:
            return "No ringback detected.";
        case CR_CEPT:
            return "Operator Intercept.";
        case CR_STOPD:
            return "User abort.";
        case CR_NODIALTONE:
            return "No dialtone detected.";
        case CR_FAXTONE:
            return "FAX tone detected.";
        case CR_ERROR:
            return "Error condition.";
        default:
            return nullptr;
    }
}

// For an unlisted kind the caller skips the trace; the call still counts as connected.
const char* ConnectionWord(long kind) {
    switch (kind) {
        case CON_CAD:
            return "Connection due to cadence break.";
        case CON_LPC:
            return "Connection due to loop current drop.";
        case CON_PVD:
            return "Connection due to Positive Voice Detection.";
        case CON_PAMD:
            return "Connection due to Positive Answering Machine Detection";
        default:
            return nullptr;
    }
}

}  // namespace

void CTelephoneChannel::OnEvent(long eventType) {
    // Held for the whole event, so the handlers below must call only routines that do not lock
    // again.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!HasRuntime()) {
        return;
    }
    const DialogicEntryPoints& rt = Rt();
    // The name takes at most 149 bytes, so the fixed prefixes fit as well; snprintf would cut a
    // longer one.
    char text[kTextBytes];
    switch (eventType) {
        case TDX_PLAY:
            std::snprintf(text, sizeof(text), "%s: Event TDX_PLAY ... Playback terminated due to",
                          m_szName);
            LogTermination(kPlayTermination, text);
            m_device.answerState = 0;
            break;
        case TDX_DIAL:
            DebugPrint("Event: TDX_DIAL");
            // Dial stopped the play before sending the digits, so it is restarted here.
            StartStreamingToBoard();
            m_device.answerState = 0;
            break;
        case TDX_CALLP:
            std::snprintf(text, sizeof(text), "%s: Event TDX_CALLP ... Call complete: ", m_szName);
            OnCallProgress(text);
            m_device.answerState = 0;
            break;
        case TDX_CST:
            std::snprintf(text, sizeof(text), "%s: Event TDX_CST ... ", m_szName);
            OnCallStatus(text);
            break;
        case TDX_SETHOOK:
            OnHookChanged();
            m_device.answerState = 0;
            break;
        case TDX_ERROR:
            DebugPrint("%s: Event TDX_ERROR ... Error Msg = %s, Lasterror = %d, state = %d.",
                       m_szName, ErrorMessage(m_hDevice),
                       static_cast<int>(rt.ATDV_LASTERR(m_hDevice)),
                       static_cast<int>(rt.ATDX_STATE(m_hDevice)));
            if (rt.ec_stopch(m_hDevice, EC_FULLDUPLEX, EV_ASYNC) == -1) {
                DebugPrint("Error stopping channels");
            }
            break;
        case TEC_STREAM:
        // Both stream events give the same trace; neither changes the phone state.
        case TEC_STREAM_END:
            std::snprintf(text, sizeof(text),
                          "%s: Event TEC_STREAM ... Recording terminated due to", m_szName);
            LogTermination(kStreamTermination, text);
            break;
        default:
            DebugPrint("%s: Event <Unknown> ... Type: 0x%0x, Last Error: %d", m_szName,
                       static_cast<unsigned>(eventType),
                       static_cast<int>(rt.ATDV_LASTERR(m_hDevice)));
            break;
    }
}

void CTelephoneChannel::OnCallProgress(const char* text) {
    const DialogicEntryPoints& rt = Rt();
    const long result = rt.ATDX_CPTERM(m_hDevice);
    // Only a connection changes the phone state and starts the play. After busy or no answer the
    // line stays off hook until it is released.
    if (result == CR_CNCT) {
        m_phoneState.store(kPhoneStateConnected, std::memory_order_release);
        StartStreamingToBoard();
        if (const char* word = ConnectionWord(rt.ATDX_CONNTYPE(m_hDevice))) {
            DebugPrint("%s %s", text, word);
        }
    } else if (const char* word = CallProgressWord(result)) {
        DebugPrint("%s %s", text, word);
    } else {
        DebugPrint("%s returned unknown Progress code: %d", text, static_cast<int>(result));
    }
}

void CTelephoneChannel::OnCallStatus(const char* text) {
    const unsigned short code = FirstField(Rt().sr_getevtdatap(0));
    switch (code) {
        case DE_RINGS:
            OnRings(text);
            break;
        case DE_RNGOFF:
            DebugPrint("%s Ring off", text);
            // The ringing has ended, so the poll sees idle again and the caller ID no longer
            // applies.
            m_phoneState.store(kPhoneStateIdle, std::memory_order_release);
            m_bCallerIdValid.store(false, std::memory_order_release);
            break;
        case DE_LCOFF:
        case DE_LCREV:
            DebugPrint(code == DE_LCOFF ? "%s Loopcurrent off" : "%s Loopcurrent reversal", text);
            // The play stops at once, but the phone state stays as it is until the on-hook event
            // reaches OnHookChanged.
            StopStreamingToBoard();
            GoOnHook();
            break;
        default:
            DebugPrint("%s Unhandled event code %d", text, code);
            break;
    }
}

void CTelephoneChannel::OnRings(const char* text) {
    const DialogicEntryPoints& rt = Rt();
    DebugPrint("%s Ringing...", text);
    if (m_device.callerIdState == 1) {
        // HasCallerId reads this flag without the lock, so it is lowered before the text is
        // overwritten and raised only after a successful read.
        m_bCallerIdValid.store(false, std::memory_order_release);
        const int result =
            rt.dx_gtcallid(m_hDevice, reinterpret_cast<unsigned char*>(m_szCallerId));
        // Ends the text whatever the runtime wrote, which GetCallerId relies on.
        m_szCallerId[kCallerIdBytes - 1] = 0;
        if (result != -1) {
            m_bCallerIdValid.store(true, std::memory_order_release);
            DebugPrint("Caller ID \"%s\".", m_szCallerId);
        } else {
            const long error = rt.ATDV_LASTERR(m_hDevice);
            switch (error) {
                case 0:
                    DebugPrint("Call received from \"%s\".", m_szCallerId);
                    break;
                case EDX_CLIDINFO:
                    DebugPrint("Call received, no Caller ID.");
                    break;
                case EDX_CLIDBLK:
                    DebugPrint("Call received, Caller ID was blocked.");
                    break;
                case EDX_CLIDOOA:
                    DebugPrint("Call received, Caller ID out of area.");
                    break;
                default:
                    DebugPrint("Call received, Caller ID Unknown error %d.",
                               static_cast<int>(error));
                    break;
            }
        }
    }
    // Makes the next off-hook count as answering, so OnHookChanged reports connected rather than
    // off hook.
    m_device.answerState = 1;
    // With auto answer the poll gets no ringing state from this event: the state goes to connected
    // once the off-hook event arrives. Otherwise the client sees ringing and may seize the line.
    if (m_bAutoAnswer.load(std::memory_order_relaxed)) {
        m_bAutoAnswered.store(true, std::memory_order_relaxed);
        rt.dx_sethook(m_hDevice, DX_OFFHOOK, EV_ASYNC);
    } else {
        m_phoneState.store(kPhoneStateRinging, std::memory_order_release);
    }
}

void CTelephoneChannel::OnHookChanged() {
    const unsigned short hook = FirstField(Rt().sr_getevtdatap(0));
    if (hook == DX_ONHOOK) {
        DebugPrint("%s: Event TDX_SETHOOK ... On-hook", m_szName);
        // Everything tied to the call is reset before the streams stop, so a poll during the stop
        // already sees the line on hook.
        m_bCallerIdValid.store(false, std::memory_order_release);
        m_bOffHook = false;
        m_bAutoAnswered.store(false, std::memory_order_relaxed);
        m_phoneState.store(kPhoneStateOnHook, std::memory_order_release);
        StopStreamingFromBoard();
        StopStreamingToBoard();
        return;
    }
    DebugPrint("%s: Event TDX_SETHOOK ... Off-hook", m_szName);
    m_bOffHook = true;
    // answerState must still hold the ring mark here; OnEvent clears it only after this handler
    // returns.
    m_phoneState.store(m_device.answerState == 1 ? kPhoneStateConnected : kPhoneStateOffHook,
                       std::memory_order_release);
    StartStreamingFromBoard();
    // A number left by Dial is sent now, with call-progress analysis, and the play waits for the
    // connection. Without one, as when answering or after Seize, the play starts at once.
    if (m_bDialPending) {
        m_bDialPending = false;
        DialNumber(false);
    } else {
        StartStreamingToBoard();
    }
}
