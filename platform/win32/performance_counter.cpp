/*
 * Serves both calls from the monotonic clock in nanoseconds, so the difference of two counts
 * divided by the frequency is elapsed seconds, whatever happens to the wall clock.
 */
#include "platform/win32/performance_counter.h"

#include <time.h>

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = kNanosecondsPerSecond;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
    return TRUE;
}
