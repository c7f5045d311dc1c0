// Clocks: local wall time (GetLocalTime) and the millisecond multimedia clock
// (timeGetTime). Both can be driven by tests, so time-dependent rules are exact.
#pragma once

#include <time.h>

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

// A local time taken now and turned into fields later: taking it uses no lock (the
// conversion takes the C library's time-zone lock), so an audio thread's trace can
// stamp its record when it is traced and have it written elsewhere.
struct LocalTimeMoment {
    bool driven = false;
    SYSTEMTIME drivenTime{};
    timespec realtime{};
};
void CaptureLocalTime(LocalTimeMoment* moment);
void LocalTimeOf(const LocalTimeMoment& moment, SYSTEMTIME* time);

// While driven, timeGetTime and GetTickCount return the driven value.
void DriveTickCount(DWORD ticks);
void AdvanceTickCount(DWORD milliseconds);
void ReleaseTickCount();
// A driven clock moves only when a test moves it: a deadline on it never comes by itself.
bool IsTickCountDriven();

}  // namespace nubrix::win32
