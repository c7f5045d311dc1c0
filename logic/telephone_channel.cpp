// Set-up, open and close, line control, the poll's queries and the data routines.
#include "logic/telephone_channel.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "base/debug_print.h"
#include "base/ring_buffer.h"
#include "logic/telephone_interface.h"
#include "platform/win32/text.h"
#include "platform/win32/time.h"

namespace {

constexpr int kBulkQueueBufferSize = 5;
// The call-status events handled: rings, ring off, loop current off and reversal.
constexpr unsigned int kCallStatusEventMask = 0x81051;
// Paired by index with the byte offsets that DialNumber writes to, so both arrays must keep the
// same order. In units of 10 ms, 100 is 1 s and 3000 is 30 s.
constexpr int kCallProgressSettings[5] = {100, 300, 10, 3000, 4};

constexpr char kTimeslotCaption[] = "A digital network board has been detected";
constexpr char kTimeslotQuestion[] =
    "This channel appears to have a digital network frontend\nDo you wish to associate a "
    "network timeslot with the voice channel?";

// Copies at most maxBytes - 1 bytes of text without splitting a character, terminated.
void CopyCutBytes(std::string_view text, char* out, std::size_t maxBytes) {
    // One byte is kept for the terminator, so maxBytes must be at least 1. With maxBytes 50 and a
    // longer text, length starts at 49; if text[49] is the second byte of a two-byte character, it
    // drops to 48 and the whole character is left out.
    std::size_t length = text.size() < maxBytes - 1 ? text.size() : maxBytes - 1;
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

}  // namespace

CTelephoneChannel::CTelephoneChannel() {
    // IO_CONT says the next array element follows and IO_EOT ends the table. Playing and recording
    // both use it.
    m_terminations[0] = {IO_CONT, DX_LCOFF, 1, 0x0B, 0, 0, nullptr};
    m_terminations[1] = {IO_EOT, DX_MAXTIME, 0, 0, 0, 0, nullptr};
    m_format = {FILE_FORMAT_VOX, DATA_FORMAT_PCM, DRT_8KHZ, 8};
}

CTelephoneChannel::~CTelephoneChannel() {
    UnregisterTelephoneChannel(this);
}

void CTelephoneChannel::Assign(const char* deviceName) {
    const std::string_view name = deviceName != nullptr ? deviceName : "";
    // The display name is cut by units, the name for dx_open by bytes. 49 units of at most three
    // UTF-8 bytes take 147 bytes, which leaves room for the terminator in 150.
    const std::size_t bytes = nubrix::text::PrefixBytesForUnits(name, kNameUnits - 1);
    std::memcpy(m_szName, name.data(), bytes);
    m_szName[bytes] = 0;
    CopyCutBytes(name, m_szName8, sizeof(m_szName8));
    m_bInUse = true;
}

void CTelephoneChannel::SetRingCount(BYTE rings) {
    // 0 and 1 become 2. The board gets the value in Open, so a later change waits for the next
    // Open.
    m_ringCount.store(rings >= 2 ? rings : 2, std::memory_order_relaxed);
}

void CTelephoneChannel::SetStreamToBoardBuffer(CRingBuffer* ring) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The store comes before the wait, and both sides use sequentially consistent order: a data
    // routine either sees the new pointer or is seen in the count. After the wait the old ring is
    // out of use here. Holding the lock meanwhile cannot deadlock, because data routines never
    // take it.
    m_pStreamToBoardBuffer.store(ring, std::memory_order_seq_cst);
    WaitForRingUsers();
}

void CTelephoneChannel::SetStreamFromBoardBuffer(CRingBuffer* ring) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_pStreamFromBoardBuffer.store(ring, std::memory_order_seq_cst);
    WaitForRingUsers();
}

void CTelephoneChannel::WaitForRingUsers() {
    // A routine that counted itself in before the store may still hold the old ring.
    while (m_ringUsers.load(std::memory_order_seq_cst) != 0) {
        Sleep(1);
    }
}

bool CTelephoneChannel::HasRuntime() const {
    // Must be true before Rt() is used, which dereferences the owner unchecked.
    return m_pOwner != nullptr && m_pOwner->IsRuntimeBound();
}

const DialogicEntryPoints& CTelephoneChannel::Rt() const {
    return m_pOwner->Runtime();
}

const char* CTelephoneChannel::ErrorMessage(long device) const {
    const char* message = Rt().ATDV_ERRMSGP(device);
    return message != nullptr ? message : "";
}

int CTelephoneChannel::Open() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!HasRuntime()) {
        DebugPrint("dx_open failed");
        return -1;
    }
    const DialogicEntryPoints& rt = Rt();
    const int handle = rt.dx_open(m_szName8, 0);
    if (handle == -1) {
        DebugPrint("dx_open failed");
        return -1;
    }
    if (!RegisterTelephoneChannel(handle, this)) {
        DebugPrint("%s: ERROR: device handle %d is beyond the channel registry", m_szName, handle);
        rt.dx_close(handle);
        return -1;
    }
    m_hDevice = handle;
    // From here on a setting that fails is only logged, and the channel still opens.
    if (rt.dx_setchxfercnt(handle, kBulkQueueBufferSize) == -1) {
        LogError("Setting bulk queue buffer size");
    }
    CT_DEVINFO info{};
    if (rt.dx_getctinfo(handle, &info) == -1) {
        DebugPrint("dx_getctinfo failed");
        return -1;
    }
    // Boards of this family skip the line set-up, so the caller ID and line-in states keep their
    // earlier values, -1 at first.
    if (info.ct_devfamily != CT_DFDM3) {
        int timeslot = 0;
        if (m_pOwner->GetDtiBoardCount() > 0 && info.ct_nettype <= CT_NTE1) {
            // No lock while the operator thinks: the event thread must go on meanwhile.
            hold.unlock();
            timeslot = m_pOwner->AskOperator(kTimeslotCaption, kTimeslotQuestion) ? 1 : 0;
            hold.lock();
        }
        m_device.networkTimeslot = timeslot;
        DebugPrint("%s Device Opened", m_szName);
        if (m_device.networkTimeslot != 1) {
            if (rt.dx_setevtmsk(handle, kCallStatusEventMask) == -1) {
                LogError("Set Event Mask");
            }
            int rings = m_ringCount.load(std::memory_order_relaxed);
            if (rt.dx_setparm(handle, DXCH_RINGCNT, &rings) == -1) {
                LogError("Set Ring Count");
            }
        }
        if (rt.dx_setsvmt(handle, SV_VOLUMETBL, nullptr, SV_SETDEFAULT) == -1) {
            LogError("Set Volume Table");
        }
        int value = 0;
        if (rt.dx_getparm(handle, DXCH_CALLID, &value) != -1) {
            m_device.callerIdState = value != 0 ? 1 : 0;
            // The state becomes 1 only if the board accepts the change; at -1 caller ID is left
            // alone.
            if (m_device.callerIdState == 0) {
                SetCallerIdEnabled(true);
            }
        } else {
            m_device.callerIdState = -1;
        }
        value = 0;
        if (rt.dx_getparm(handle, DXCH_AUDIOLINEIN, &value) != -1) {
            // While this is 1, GoOffHook and GoOnHook refuse to move the hook.
            m_device.lineInState = value != 0 ? 1 : 0;
        } else {
            m_device.lineInState = -1;
        }
    }
    for (int i = 0; i < 5; ++i) {
        m_device.callProgress[i] = kCallProgressSettings[i];
    }
    m_device.tones = kTelephoneToneTemplates;
    m_device.answerState = 0;
    return 0;
}

void CTelephoneChannel::SetCallerIdEnabled(bool on) {
    if (m_device.callerIdState == -1) {
        return;
    }
    int value = on ? 1 : 0;
    if (Rt().dx_setparm(m_hDevice, DXCH_CALLID, &value) != -1) {
        m_device.callerIdState = value;
    }
}

void CTelephoneChannel::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (HasRuntime()) {
        // The play is stopped and the line released while the handle is still valid.
        ReleaseLine();
        Rt().dx_close(m_hDevice);
    }
    // The rings belong to the audio path, which goes away after this.
    m_pStreamToBoardBuffer.store(nullptr, std::memory_order_seq_cst);
    m_pStreamFromBoardBuffer.store(nullptr, std::memory_order_seq_cst);
    WaitForRingUsers();
}

bool CTelephoneChannel::Seize() {
    std::lock_guard<std::mutex> hold(m_lock);
    // A line already off hook counts as success. m_bOffHook itself changes only in OnHookChanged.
    if (!HasRuntime() || m_bOffHook) {
        return false;
    }
    return GoOffHook();
}

bool CTelephoneChannel::Release() {
    std::lock_guard<std::mutex> hold(m_lock);
    return HasRuntime() && ReleaseLine();
}

// Separate from Release because Close also needs it with the lock already held, and the mutex is
// not recursive.
bool CTelephoneChannel::ReleaseLine() {
    if (!m_bOffHook) {
        return false;
    }
    StopStreamingToBoard();
    return GoOnHook();
}

void CTelephoneChannel::Dial(const std::string& digits) {
    std::lock_guard<std::mutex> hold(m_lock);
    CopyCutBytes(digits, m_szDigits, sizeof(m_szDigits));
    if (!HasRuntime()) {
        return;
    }
    if (m_bOffHook) {
        StopStreamingToBoard();
        // In a connected call the digits are sent plainly; otherwise the outcome of the call is
        // analysed.
        DialNumber(m_phoneState.load(std::memory_order_relaxed) == kPhoneStateConnected);
    } else {
        GoOffHook();
        // The number waits in m_szDigits until OnHookChanged dials it. That handler needs the same
        // lock, so it cannot run before the flag is set.
        m_bDialPending = true;
    }
}

bool CTelephoneChannel::GetStateChange(int* previous, int* current) {
    const int state = m_phoneState.load(std::memory_order_acquire);
    // Only the latest state is compared: ringing that starts and ends between two polls goes
    // unreported.
    if (state == m_previousState) {
        return false;
    }
    *previous = m_previousState;
    *current = state;
    m_previousState = state;
    return true;
}

void CTelephoneChannel::GetCallerId(char* destination, int size) const {
    if (destination == nullptr || size <= 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // The array's last byte stays zero, so a size above 52 does not read past it.
    const std::size_t length = strnlen(m_szCallerId, static_cast<std::size_t>(size) - 1);
    std::memcpy(destination, m_szCallerId, length);
    destination[length] = 0;
}

DWORD CTelephoneChannel::ReadToBoardData(BYTE* buffer, DWORD count) {
    int taken = 0;
    m_ringUsers.fetch_add(1, std::memory_order_seq_cst);
    if (CRingBuffer* ring = m_pStreamToBoardBuffer.load(std::memory_order_seq_cst)) {
        taken = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        ring->Read(buffer, &taken);
    }
    m_ringUsers.fetch_sub(1, std::memory_order_release);
    // The buffer is filled completely: with count 1024 and 600 bytes from the ring, 424 bytes of
    // silence follow. Without a ring it is all silence.
    std::memset(buffer + taken, kSilence, count - static_cast<DWORD>(taken));
    return count;
}

void CTelephoneChannel::WriteFromBoardData(const BYTE* buffer, DWORD count) {
    m_ringUsers.fetch_add(1, std::memory_order_seq_cst);
    if (CRingBuffer* ring = m_pStreamFromBoardBuffer.load(std::memory_order_seq_cst)) {
        ring->Write(buffer, count > INT_MAX ? INT_MAX : static_cast<int>(count));
    }
    m_ringUsers.fetch_sub(1, std::memory_order_release);
}
