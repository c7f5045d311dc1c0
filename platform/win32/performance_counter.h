// The high-resolution performance counter: CLOCK_MONOTONIC in nanoseconds.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct LARGE_INTEGER {
    std::int64_t QuadPart;
};

// Counts per second; always 1,000,000,000 here, so the counter is always present.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
