// Clocks: local wall time (GetLocalTime) and the millisecond multimedia clock
// (timeGetTime). Both can be driven by tests, so time-dependent rules are exact.
#pragma once

#include "platform/win32/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);

// Milliseconds since an arbitrary start, wrapping after 49.7 days.
DWORD timeGetTime();
DWORD GetTickCount();

void Sleep(DWORD milliseconds);

namespace nubrix::win32 {

// While driven, GetLocalTime returns this time instead of the system's.
void DriveLocalTime(const SYSTEMTIME& time);
void ReleaseLocalTime();

// While driven, timeGetTime and GetTickCount return the driven value.
void DriveTickCount(DWORD ticks);
void AdvanceTickCount(DWORD milliseconds);
void ReleaseTickCount();

}  // namespace nubrix::win32
