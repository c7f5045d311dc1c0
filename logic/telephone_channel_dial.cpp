// Hook requests and dialing, plain or with call-progress analysis.
#include <cstring>

#include "base/debug_print.h"
#include "logic/telephone_channel.h"
#include "logic/telephone_interface.h"

namespace {

// Where each of DialogicChannelState::callProgress goes in the call-progress block, as
// byte offsets; times are in units of 10 ms.
constexpr int kCallProgressOffsets[5] = {
    96,   // dial tone must be present for 1 s
    98,   // wait 3 s for dial tone
    100,  // dial tone off debounce 100 ms
    108,  // no answer after 30 s
    42,   // intercept mode
};

// The outcome arrives later as TDX_CALLP, whereas a plain dial ends with TDX_DIAL.
constexpr unsigned short kDialWithCallProgress = EV_ASYNC | DX_CALLP;

// Writes the low 16 bits of value, so settings must lie within 0 to 65535. The offset counts
// bytes, not fields.
void PutField(DX_CAP* block, int byteOffset, int value) {
    const auto field = static_cast<unsigned short>(value);
    std::memcpy(reinterpret_cast<unsigned char*>(block->ca_fields) + byteOffset, &field,
                sizeof(field));
}

}  // namespace

// Open copies this table into the channel and DialNumber loads it into the runtime by tone id.
// Busy tone 1, for example, is 500 Hz give or take 200, on for 550 ms and off for 550 ms, each
// give or take 400 ms, with 4 repetitions. A tone with a single frequency has 0 for the second.
const std::array<TelephoneToneTemplate, kTelephoneToneTemplateCount> kTelephoneToneTemplates = {{
    {": Local dial tone", 250, 400, 125, 400, 125, 0, 0, 0, 0, 0},
    {": Int'l dial tone", 251, 402, 125, 402, 125, 0, 0, 0, 0, 0},
    {": Extra dial tone", 252, 401, 125, 401, 125, 0, 0, 0, 0, 0},
    {": Busy tone 1", 253, 500, 200, 0, 0, 55, 40, 55, 40, 4},
    {": Busy tone 2", 255, 500, 200, 500, 200, 55, 40, 55, 40, 4},
    {": Ringback tone 1", 254, 450, 150, 0, 0, 130, 105, 580, 415, 0},
    {": Ringback tone 2", 256, 450, 150, 450, 150, 130, 105, 580, 415, 0},
    {": Faxtone 1", 258, 2150, 150, 0, 0, 25, -25, 0, 0, 0},
    {": Faxtone 2", 259, 1100, 50, 0, 0, 25, -25, 0, 0, 0},
}};

// Returns true on failure. Success means only that the request was accepted; the TDX_SETHOOK event
// completes it.
bool CTelephoneChannel::GoOffHook() {
    if (m_device.lineInState == 1) {
        DebugPrint("Audio Input Jack must be disabled before changing the channel hook state.");
        return true;
    }
    DebugPrint("%s: Initiating off-hook ...", m_szName);
    // A channel tied to a network timeslot has no analog hook to move, so nothing is requested.
    if (m_device.networkTimeslot == 1) {
        return false;
    }
    if (Rt().dx_sethook(m_hDevice, DX_OFFHOOK, EV_ASYNC) == -1) {
        LogError("Requesting Offhook...");
        return true;
    }
    return false;
}

bool CTelephoneChannel::GoOnHook() {
    if (m_device.lineInState == 1) {
        DebugPrint(
            "ERROR: SetHook ... Audio Input Jack must be disabled before changing the channel "
            "hook state.");
        return true;
    }
    DebugPrint("%s: Initiating on-hook ...", m_szName);
    if (m_device.networkTimeslot == 1) {
        return false;
    }
    bool failed = false;
    if (Rt().dx_sethook(m_hDevice, DX_ONHOOK, EV_ASYNC) == -1) {
        LogError("Requesting Onhook ...");
        failed = true;
    }
    // Cleared even when the request fails, and again when the on-hook event arrives.
    m_bAutoAnswered.store(false, std::memory_order_relaxed);
    return failed;
}

bool CTelephoneChannel::DialNumber(bool plain) {
    const DialogicEntryPoints& rt = Rt();
    // Dialing needs the line off hook at once, so this hook change is synchronous, unlike the one
    // in GoOffHook. Timeslot channels skip it.
    if (m_device.networkTimeslot != 1 && rt.ATDX_HOOKST(m_hDevice) == DX_ONHOOK) {
        if (rt.dx_sethook(m_hDevice, DX_OFFHOOK, EV_SYNC) == -1) {
            DebugPrint("Tried to go offhook for dial...");
            LogError("Dialing");
            return true;
        }
    }
    int result;
    if (plain) {
        DebugPrint("Dialing %s...", m_szDigits);
        result = rt.dx_dial(m_hDevice, m_szDigits, nullptr, EV_ASYNC);
    } else {
        // Clearing comes first because the loop below sets just five fields; the rest must not
        // carry over from an earlier dial.
        rt.dx_clrcap(&m_callProgressBlock);
        DebugPrint("%s calling %s with PerfectCall", m_szName, m_szDigits);
        for (int i = 0; i < 5; ++i) {
            PutField(&m_callProgressBlock, kCallProgressOffsets[i], m_device.callProgress[i]);
        }
        // These calls take no device: they change the runtime's tone templates, which reach the
        // channel only through dx_initcallp. Hence the order: change the templates, delete the
        // channel's old tones, initialise, then dial.
        for (const TelephoneToneTemplate& tone : m_device.tones) {
            rt.dx_chgfreq(tone.toneId, tone.frequency1, tone.deviation1, tone.frequency2,
                          tone.deviation2);
            rt.dx_chgdur(tone.toneId, tone.onTime, tone.onDeviation, tone.offTime,
                         tone.offDeviation);
            rt.dx_chgrepcnt(tone.toneId, tone.repetitions);
        }
        if (rt.dx_deltones(m_hDevice) == -1) {
            LogError("Dialing");
            return true;
        }
        if (rt.dx_initcallp(m_hDevice) == -1) {
            LogError("Initialing Call Progress analysis");
            return true;
        }
        result = rt.dx_dial(m_hDevice, m_szDigits, &m_callProgressBlock, kDialWithCallProgress);
    }
    // -1 means the dial did not start. Busy, no answer and the like come through OnCallProgress
    // instead.
    if (result == -1) {
        LogError("Dialing");
        return true;
    }
    return false;
}
