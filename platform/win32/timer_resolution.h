// The multimedia timer resolution (timeBeginPeriod, timeEndPeriod, timeGetDevCaps).
// A period maps to the timer slack of the threads of the process, so a 1 ms sleep ends
// within about one period, as with the Windows resolution; with no period held they
// get back the slack the process had before. The calling thread and the threads it
// starts later always follow; the threads that already run follow only where the
// process has CAP_SYS_NICE, which the kernel asks for to change another thread's slack.
// Real-time threads have no slack whatever is set.
#pragma once

using MMRESULT = unsigned;

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
    unsigned wPeriodMin;
    unsigned wPeriodMax;
};

// Periods from 1 ms to 1,000,000 ms.
MMRESULT timeGetDevCaps(TIMECAPS* caps, unsigned capsBytes);

// Requests may nest; the shortest period held applies. TIMERR_NOCANDO for a period
// outside the device's range, or for an end without a matching begin.
MMRESULT timeBeginPeriod(unsigned periodMs);
MMRESULT timeEndPeriod(unsigned periodMs);

namespace nubrix::win32 {
// While driven, timeGetDevCaps reports these periods and timeBeginPeriod keeps to them.
void DriveTimerDevCaps(unsigned minPeriodMs, unsigned maxPeriodMs);
void ReleaseTimerDevCaps();
}  // namespace nubrix::win32
