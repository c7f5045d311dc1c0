// The debugger output (OutputDebugString): standard error, one line per call.
#pragma once

namespace nubrix::win32 {
using DebugOutputSink = void (*)(const char* text, void* context);
// Replaces where debugger output goes (tests capture it); null restores standard error.
void SetDebugOutputSink(DebugOutputSink sink, void* context);
}  // namespace nubrix::win32

// Takes UTF-8 text. The text is passed on as it is; standard error gets a line end
// added when the text has none, so every call stays one line.
void OutputDebugString(const char* text);
