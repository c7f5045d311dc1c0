#include "platform/win32/debug_output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// A sink with the number of calls still inside it, so that replacing a sink can wait
// until nobody uses the old one (its owner may be destroyed right after).
struct SinkSlot {
    nubrix::win32::DebugOutputSink sink = nullptr;
    void* context = nullptr;
    std::atomic<int> calls{0};
};

SinkSlot g_slots[2];
std::atomic<SinkSlot*> g_sink{nullptr};
int g_nextSlot = 0;  // only the (single) replacing thread touches it

void WriteToStandardError(const char* text) {
    const size_t length = std::strlen(text);
    iovec parts[2] = {{const_cast<char*>(text), length}, {const_cast<char*>("\n"), 1}};
    const int count = (length > 0 && text[length - 1] == '\n') ? 1 : 2;
    // One writev per line keeps lines of different threads apart.
    ssize_t ignored = writev(STDERR_FILENO, parts, count);
    (void)ignored;
}

}  // namespace

namespace nubrix::win32 {
void SetDebugOutputSink(DebugOutputSink sink, void* context) {
    SinkSlot* fresh = nullptr;
    if (sink != nullptr) {
        fresh = &g_slots[g_nextSlot];
        g_nextSlot ^= 1;
        fresh->sink = sink;
        fresh->context = context;
    }
    SinkSlot* old = g_sink.exchange(fresh);
    if (old != nullptr) {
        while (old->calls.load() != 0) {
            std::this_thread::yield();
        }
    }
}
}  // namespace nubrix::win32

void OutputDebugString(const char* text) {
    if (text == nullptr) {
        return;
    }
    for (;;) {
        SinkSlot* slot = g_sink.load();
        if (slot == nullptr) {
            break;
        }
        slot->calls.fetch_add(1);
        // Replaced meanwhile: the replacing thread may not wait for this call.
        if (g_sink.load() != slot) {
            slot->calls.fetch_sub(1);
            continue;
        }
        slot->sink(text, slot->context);
        slot->calls.fetch_sub(1);
        return;
    }
    WriteToStandardError(text);
}
