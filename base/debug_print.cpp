#include "base/debug_print.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/debug_log.h"
#include "base/debug_prefix.h"
#include "base/trace_limits.h"
#include "base/trace_queue.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/text.h"
#include "platform/win32/thread.h"

using nubrix::trace::kLineBytes;
using nubrix::trace::kMaxLineUnits;

namespace {

std::atomic<DebugLineCallback> g_debugLineCallback{nullptr};

// Cuts text in place to at most maxUnits characters; returns the new byte length.
std::size_t CutToUnits(char* text, std::size_t length, std::size_t maxUnits) {
    // The cut can equal length, so the buffer needs a byte at text[length] for the zero.
    const std::size_t cut =
        nubrix::text::PrefixBytesForUnits(std::string_view(text, length), maxUnits);
    text[cut] = 0;
    return cut;
}

// A line that begins with an interface's tag ("{name}: ") names the interface it is
// about itself and gets no prefix. "{-}: " marks the update exchange and names none.
bool NamesItsInterface(const char* text) {
    if (text[0] != '{' || std::strncmp(text, "{-}: ", 5) == 0) {
        return false;
    }
    for (std::size_t i = 2; i + 1 < nubrix::trace::kPrefixBytes && text[i] != 0; ++i) {
        if (text[i - 1] == '}' && text[i] == ':' && text[i + 1] == ' ') {
            return i > 2;
        }
    }
    return false;
}

}  // namespace

void DebugPrintV(const char* format, va_list args) {
    char text[kLineBytes + 1];
    const int written = vsnprintf(text, sizeof(text), format, args);
    if (written < 0) {
        return;
    }
    // vsnprintf returns the length of the uncut text, which may be more than the buffer received.
    const std::size_t length = std::min(static_cast<std::size_t>(written), sizeof(text) - 1);
    CutToUnits(text, length, kMaxLineUnits);
    EmitDebugLine(text);
}

void DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void EmitDebugLine(const char* text) {
    // Prefix and text together, cut again to a whole line; one more byte for "\n".
    char line[nubrix::trace::kQueuedLineBytes];
    std::size_t length = NamesItsInterface(text) ? 0 : nubrix::trace::CopyLinePrefix(line);
    line[length] = 0;
    const std::size_t textLength = std::strlen(text);
    const std::size_t room = sizeof(line) - 2 - length;
    const std::size_t copied = std::min(textLength, room);
    std::memcpy(line + length, text, copied);
    length = CutToUnits(line, length + copied, kMaxLineUnits);

    if (nubrix::win32::IsTimeCriticalThread() && nubrix::trace::IsTraceWriterRunning()) {
        nubrix::trace::EnqueueTraceLine(line, length);  // a full queue counts the loss
        return;
    }
    nubrix::trace::WaitForOwnQueuedLines();
    WriteDebugLineNow(line, length, nullptr);
}

void WriteDebugLineNow(char* line, std::size_t length,
                       const nubrix::win32::LocalTimeMoment* moment) {
    // Loaded once, so a callback removed by another thread cannot turn null between the test and
    // the call; it may still be called shortly after its removal.
    if (DebugLineCallback callback = g_debugLineCallback.load(std::memory_order_acquire)) {
        CDebugLogRecordTime stamp(moment);
        callback(line);
    }
    // The newline is added after the callback has run, because a log record brings its own line
    // end. A line already at the character limit goes out without one. The caller's buffer is
    // changed and must have room for two bytes from line[length] on.
    if (nubrix::text::Utf16Length(std::string_view(line, length)) < kMaxLineUnits) {
        line[length++] = '\n';
        line[length] = 0;
    }
    OutputDebugString(line);
}

void SetDebugPrefix(const char* prefix) {
    nubrix::trace::GlobalDebugPrefix().Set(prefix);
}

void SetDebugLogCallback(DebugLineCallback callback) {
    g_debugLineCallback.store(callback, std::memory_order_release);
}

DebugLineCallback* GetDebugLogCallback(DebugLineCallback* out) {
    *out = &WriteDebugLogLine;
    return out;
}
