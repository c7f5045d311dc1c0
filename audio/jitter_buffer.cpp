// Receive thread only.
#include "audio/jitter_buffer.h"

#include <cstdlib>

#include "base/debug_print.h"

// With packetMs 20, arrivals 30 ms apart give 10 and arrivals 5 ms apart give -15.
std::int16_t CJitterBuffer::ComputeJitter(DWORD arrival, DWORD lastArrival, WORD packetMs) {
    // The clock wraps after 49.7 days; the signed difference keeps a short interval short.
    const auto difference = static_cast<std::int32_t>(arrival - lastArrival);
    // Widened to 64 bits first, because the magnitude of the smallest 32-bit value does not fit in
    // 32 bits.
    const auto interval = static_cast<DWORD>(std::abs(static_cast<std::int64_t>(difference)));
    return static_cast<std::int16_t>(static_cast<WORD>(interval - packetMs));
}

bool CJitterBuffer::Adapt(std::int16_t jitter, WORD frameMs, WORD* size) {
    if (frameMs == 0) {  // no codec frame to count in
        return false;
    }
    const WORD before = *size;
    const int magnitude = std::abs(static_cast<int>(jitter));
    // One frame more than the whole frames in the jitter, early or late alike: with 20 ms frames,
    // 0 and 19 give 20, 20 gives 40 and -45 gives 60.
    const auto step = static_cast<WORD>((magnitude / frameMs + 1) * frameMs);
    if (step > m_nWindowPeak) {
        m_nWindowPeak = step;
    }
    if (step > *size) {
        ++m_nOverSizeCount;
        m_nQuietWindows = 0;
    }
    ++m_nWindowPackets;
    if (m_nWindowPackets < kWindowPackets) {
        return false;
    }
    m_nWindowPackets = 0;
    if (m_nOverSizeCount != 0) {
        m_nQuietWindows = 0;
        // The window is 100 packets, so the quotient is the count itself: 4 steps above the size
        // make it grow, while 1 to 3 leave it alone but still end the quiet run.
        if (m_nOverSizeCount * 100 / kWindowPackets >= kGrowSteps) {
            DebugPrint("Jitter Buffer Size Increased ... Current Size: %d, New Size: %d ", *size,
                       m_nWindowPeak);
            *size = m_nWindowPeak;
        }
        m_nOverSizeCount = 0;
    } else {
        ++m_nQuietWindows;
        // The test is strict, so the sixth quiet window in a row is the first that can shrink the
        // size, and it shrinks to that window's peak alone.
        if (m_nQuietWindows > kShrinkWindows) {
            m_nQuietWindows = 0;
            if (m_nWindowPeak < *size) {
                DebugPrint("Jitter Buffer Size Decreased ... Current Size: %d, New Size: %d ",
                           *size, m_nWindowPeak);
                *size = m_nWindowPeak;
            }
        }
    }
    m_nWindowPeak = 0;
    return *size != before;
}

void CJitterBuffer::Reset() {
    m_nWindowPeak = 0;
    m_nOverSizeCount = 0;
    m_nWindowPackets = 0;
    m_nQuietWindows = 0;
}
