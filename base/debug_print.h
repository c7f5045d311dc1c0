// The program's one trace path. Every line gets its prefix, goes to the line
// callback (the Debug_Log writer when installed) and to the debugger output.
// Called from every thread, audio threads included, and never allocates. An ordinary
// thread writes its line itself (taking the log file's lock); a time-critical thread
// (IsTimeCriticalThread) only queues it for the trace writer (base/trace_queue.h).
#pragma once

#include <cstdarg>
#include <cstddef>

namespace nubrix::win32 {
struct LocalTimeMoment;
}

// Takes one finished line (UTF-8, no line end); the result is ignored by the trace.
using DebugLineCallback = int (*)(const char* line);

// Formats with the printf rules; the text is cut after 999 characters.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char* format, va_list args);

// The common end of DebugPrint and the filtered traces.
void EmitDebugLine(const char* text);

// Where a finished line (prefix included, length bytes) goes out: the line callback,
// then the debugger output. line has room for one more byte. A moment stamps the
// line's Debug_Log record with the time it was traced; null means now.
void WriteDebugLineNow(char* line, std::size_t length,
                       const nubrix::win32::LocalTimeMoment* moment);

// At most 50 characters are kept; the last setting holds for the lines of all threads
// but those that carry a prefix of their own (nubrix::trace::CThreadDebugPrefix). A
// line whose text begins with an interface's tag ("{name}: ") gets no prefix.
void SetDebugPrefix(const char* prefix);

void SetDebugLogCallback(DebugLineCallback callback);
// Stores WriteDebugLogLine in *out and returns out.
DebugLineCallback* GetDebugLogCallback(DebugLineCallback* out);
