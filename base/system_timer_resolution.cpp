/*
 * Switches the system timer period and traces what each change did to real sleep times. A change
 * ends the held period before it begins the new one; a request of 0 only ends it. Sleeps are
 * measured before and after each step with a settling pause between, all under the lock, so a
 * change can hold up its caller for hundreds of milliseconds.
 */
#include "base/system_timer_resolution.h"

#include <cstdint>
#include <mutex>

#include "base/debug_print.h"
#include "platform/win32/performance_counter.h"
#include "platform/win32/time.h"
#include "platform/win32/timer_resolution.h"

namespace {

constexpr int kMeasurements = 10;
constexpr DWORD kSettleMs = 100;

// Callers on the user-interface and connection threads may meet; the lock keeps the
// end of one period and the start of the next together.
std::mutex g_resolutionLock;
WORD g_currentPeriodMs = 0;  // guarded by g_resolutionLock; 0 when none is held

}  // namespace

// Takes the longest of ten Sleep(1) calls, in whole milliseconds: a sleep that starts just before
// a timer tick can look short, so one sample would say little.
WORD MeasureTimerGranularity() {
    LARGE_INTEGER frequency{};
    const bool counter = QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0;
    if (!counter) {
        DebugPrint(
            "***NOTICE*** High resolution performance counter not supported on this system!");
    }
    WORD longest = 0;
    for (int i = 0; i < kMeasurements; ++i) {
        std::int64_t ms = 0;
        if (counter) {
            LARGE_INTEGER before{}, after{};
            QueryPerformanceCounter(&before);
            Sleep(1);
            QueryPerformanceCounter(&after);
            const std::int64_t us =
                (after.QuadPart - before.QuadPart) * 1000000 / frequency.QuadPart;
            // Rounds to the nearest millisecond: 15600 us gives 16, 1499 us gives 1.
            ms = (us + 500) / 1000;
        } else {
            const DWORD before = timeGetTime();
            Sleep(1);
            // The unsigned subtraction stays right when timeGetTime wraps past zero between the
            // two calls.
            ms = timeGetTime() - before;
        }
        if (ms > longest) {
            longest = static_cast<WORD>(ms);
        }
    }
    return longest;
}

void SetSystemTimerResolution(WORD periodMs) {
    std::lock_guard lock(g_resolutionLock);
    if (periodMs == g_currentPeriodMs) {
        return;
    }
    if (g_currentPeriodMs != 0) {
        const WORD before = MeasureTimerGranularity();
        const MMRESULT result = timeEndPeriod(g_currentPeriodMs);
        if (result != TIMERR_NOERROR) {
            DebugPrint("***ERROR*** Failed to set requested timer resolution ... Error Code: %d",
                       static_cast<int>(result));
        } else {
            Sleep(kSettleMs);
            const WORD after = MeasureTimerGranularity();
            DebugPrint(
                "***NOTICE*** Global System Timer Resolution restored after change to %d ms! ... "
                "Time before: %d ms, Time after: %d ms",
                g_currentPeriodMs, before, after);
        }
        // Cleared even when timeEndPeriod failed, so a later call does not try to end the same
        // period again.
        g_currentPeriodMs = 0;
    }
    if (periodMs == 0) {
        return;
    }

    const WORD before = MeasureTimerGranularity();
    TIMECAPS caps{};
    const MMRESULT capsResult = timeGetDevCaps(&caps, sizeof(caps));
    if (capsResult != TIMERR_NOERROR) {
        DebugPrint("***ERROR*** Failed to get capability of timer resolution ... Error Code: %d",
                   static_cast<int>(capsResult));
        return;
    }
    // A period below the device's minimum would be refused: with a minimum of 5, a request of 1
    // becomes 5.
    if (periodMs < caps.wPeriodMin) {
        periodMs = static_cast<WORD>(caps.wPeriodMin);
    }
    const MMRESULT result = timeBeginPeriod(periodMs);
    if (result != TIMERR_NOERROR) {
        DebugPrint("***ERROR*** Failed to set requested timer resolution of %d ... Error Code: %d",
                   periodMs, static_cast<int>(result));
        return;
    }
    Sleep(kSettleMs);
    const WORD after = MeasureTimerGranularity();
    // Keeps the raised value, not the requested one, because timeEndPeriod must get the same
    // period as timeBeginPeriod.
    g_currentPeriodMs = periodMs;
    DebugPrint(
        "***NOTICE*** Global System Timer Resolution set to %d ms! ... Time before: %d ms, "
        "Time after: %d ms",
        periodMs, before, after);
}
