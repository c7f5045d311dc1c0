// Where the stand-ins report what the program's operator must know (a damaged
// settings file, say). Start-up points it at the program's trace; until then, and
// when it is null, the lines go to the debugger output.
#pragma once

namespace nubrix::win32 {
using PlatformTraceSink = void (*)(const char* line);
void SetPlatformTraceSink(PlatformTraceSink sink);
// printf-style; one line, no line end needed.
void PlatformTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace nubrix::win32
