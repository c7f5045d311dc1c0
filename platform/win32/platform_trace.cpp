/*
 * Formats each trace line in a stack buffer and passes it to the sink held in an atomic pointer,
 * or to the debugger output while that is null.
 */
#include "platform/win32/platform_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/win32/debug_output.h"

namespace nubrix::win32 {
namespace {
std::atomic<PlatformTraceSink> g_sink{nullptr};
}

void SetPlatformTraceSink(PlatformTraceSink sink) {
    g_sink.store(sink);
}

void PlatformTrace(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters and a terminator.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (PlatformTraceSink sink = g_sink.load()) {
        sink(line);
    } else {
        OutputDebugString(line);
    }
}
}  // namespace nubrix::win32
