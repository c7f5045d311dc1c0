// The program's one trace path. Every line gets the global prefix, goes to the line
// callback (the Debug_Log writer when installed) and to the debugger output.
// Called from every thread, audio threads included: no allocation, and no lock but
// the log file's own while a record is written.
#pragma once

#include <cstdarg>

// Takes one finished line (UTF-8, no line end); the result is ignored by the trace.
using DebugLineCallback = int (*)(const char* line);

// Formats with the printf rules; the text is cut after 999 characters.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char* format, va_list args);

// The common end of DebugPrint and the filtered traces.
void EmitDebugLine(const char* text);

// At most 50 characters are kept; the last setting holds for the lines of all threads.
void SetDebugPrefix(const char* prefix);

void SetDebugLogCallback(DebugLineCallback callback);
// Stores WriteDebugLogLine in *out and returns out.
DebugLineCallback* GetDebugLogCallback(DebugLineCallback* out);
