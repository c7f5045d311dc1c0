// The channel registry by device handle and the runtime's data routines. The routines
// run on the runtime's own threads for every block of audio: no lock, no wait.
#include <atomic>
#include <cstring>

#include "logic/telephone_interface.h"
#include "platform/win32/time.h"

namespace {

std::atomic<CTelephoneChannel*> g_telephoneChannelByHandle[kMaxTelephoneDeviceHandle + 1];
// Data routines between their registry look-up and their return.
std::atomic<int> g_routinesInFlight{0};

// Counts the routine in before its look-up, so that an unregistering channel either is
// not found or is waited for.
class CRoutineScope {
public:
    CRoutineScope() { g_routinesInFlight.fetch_add(1, std::memory_order_seq_cst); }
    ~CRoutineScope() { g_routinesInFlight.fetch_sub(1, std::memory_order_release); }
    CRoutineScope(const CRoutineScope&) = delete;
    CRoutineScope& operator=(const CRoutineScope&) = delete;
};

}  // namespace

bool RegisterTelephoneChannel(int handle, CTelephoneChannel* channel) {
    if (handle < 1 || handle > kMaxTelephoneDeviceHandle) {
        return false;
    }
    g_telephoneChannelByHandle[handle].store(channel, std::memory_order_seq_cst);
    return true;
}

CTelephoneChannel* FindTelephoneChannel(long handle) {
    if (handle < 1 || handle > kMaxTelephoneDeviceHandle) {
        return nullptr;
    }
    return g_telephoneChannelByHandle[handle].load(std::memory_order_seq_cst);
}

void UnregisterTelephoneChannel(CTelephoneChannel* channel) {
    for (auto& entry : g_telephoneChannelByHandle) {
        CTelephoneChannel* expected = channel;
        entry.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
    while (g_routinesInFlight.load(std::memory_order_seq_cst) != 0) {
        Sleep(1);
    }
}

int TelephoneUioRead(int handle, char* buffer, unsigned count) {
    CRoutineScope scope;
    if (CTelephoneChannel* channel = FindTelephoneChannel(handle)) {
        return static_cast<int>(channel->ReadToBoardData(reinterpret_cast<BYTE*>(buffer), count));
    }
    std::memset(buffer, CTelephoneChannel::kSilence, count);
    return static_cast<int>(count);
}

int TelephoneUioWrite(int, char*, unsigned count) {
    return static_cast<int>(count);
}

long TelephoneUioSeek(int, long offset, int) {
    return offset;
}

int TelephoneStreamCallback(int handle, char* buffer, unsigned count) {
    CRoutineScope scope;
    if (CTelephoneChannel* channel = FindTelephoneChannel(handle)) {
        channel->WriteFromBoardData(reinterpret_cast<const BYTE*>(buffer), count);
    }
    return static_cast<int>(count);
}
