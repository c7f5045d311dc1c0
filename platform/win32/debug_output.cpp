#include "platform/win32/debug_output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
struct SinkSlot {
    nubrix::win32::DebugOutputSink sink;
    void* context;
};
std::atomic<const SinkSlot*> g_sink{nullptr};
SinkSlot g_slots[2];
std::atomic<int> g_nextSlot{0};
}  // namespace

namespace nubrix::win32 {
void SetDebugOutputSink(DebugOutputSink sink, void* context) {
    if (sink == nullptr) {
        g_sink.store(nullptr, std::memory_order_release);
        return;
    }
    // Two slots, so a writer running while a test swaps sinks reads a whole one.
    const int index = g_nextSlot.fetch_xor(1, std::memory_order_relaxed);
    g_slots[index] = SinkSlot{sink, context};
    g_sink.store(&g_slots[index], std::memory_order_release);
}
}  // namespace nubrix::win32

void OutputDebugString(const char* text) {
    if (text == nullptr) {
        return;
    }
    if (const SinkSlot* slot = g_sink.load(std::memory_order_acquire)) {
        slot->sink(text, slot->context);
        return;
    }
    const size_t length = std::strlen(text);
    iovec parts[2] = {{const_cast<char*>(text), length}, {const_cast<char*>("\n"), 1}};
    const int count = (length > 0 && text[length - 1] == '\n') ? 1 : 2;
    // One writev per line keeps lines of different threads apart.
    ssize_t ignored = writev(STDERR_FILENO, parts, count);
    (void)ignored;
}
