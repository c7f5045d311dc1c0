// Millisecond timer on the multimedia clock. All arithmetic is unsigned 32-bit, so the
// clock's wrap after 49.7 days does not disturb a comparison.
#pragma once

#include "platform/win32/types.h"

class CElapsedTimer {
public:
    // A period of 0 leaves the timer disabled (and expired at once).
    explicit CElapsedTimer(DWORD periodMs);

    DWORD GetElapsed() const;
    bool IsExpired() const { return GetElapsed() >= m_period; }
    bool IsEnabled() const { return m_period != 0; }
    // Milliseconds until it expires; 0 once expired.
    DWORD GetRemaining() const {
        const DWORD elapsed = GetElapsed();
        return elapsed < m_period ? m_period - elapsed : 0;
    }
    void Reset();
    void Restart(DWORD periodMs);

private:
    DWORD m_start;
    DWORD m_period;
};
