// The process-wide system timer resolution, on which the 1 ms sleeps of the audio,
// connection and polling loops depend. At most one period is held at a time.
#pragma once

#include "platform/win32/types.h"

// 0 gives back the period held; any other value gives back the old period and sets
// this one (raised to the timer's minimum). A call with the period already held does
// nothing. Each change sleeps about 100 ms plus the measurements on the calling thread.
void SetSystemTimerResolution(WORD periodMs);

// The longest of ten measured 1 ms sleeps, in whole milliseconds.
WORD MeasureTimerGranularity();
