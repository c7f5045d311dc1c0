/*
 * Measures milliseconds since a stored start tick by unsigned subtraction: start 0xFFFFFFF0 and
 * now 0x10 give 32.
 */
#include "base/elapsed_timer.h"

#include "platform/win32/time.h"

CElapsedTimer::CElapsedTimer(DWORD periodMs) : m_start(timeGetTime()), m_period(periodMs) {}

DWORD CElapsedTimer::GetElapsed() const {
    return timeGetTime() - m_start;
}

void CElapsedTimer::Reset() {
    m_start = timeGetTime();
}

void CElapsedTimer::Restart(DWORD periodMs) {
    m_start = timeGetTime();
    m_period = periodMs;
}
