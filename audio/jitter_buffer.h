// Arrival jitter of the audio datagrams and the adaptive jitter buffer size. The
// receive thread alone measures and adapts; nothing here allocates, locks or blocks.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

class CJitterBuffer {
public:
    // Measurements per adaptation window.
    static constexpr int kWindowPackets = 100;
    // Steps above the size in force, per window, that make the size grow.
    static constexpr int kGrowSteps = 4;
    // Quiet windows in a row after which the size may shrink.
    static constexpr int kShrinkWindows = 5;

    // The interval between two arrivals minus the packet duration, in 16 bits read as
    // signed: a short interval gives a negative jitter.
    static std::int16_t ComputeJitter(DWORD arrival, DWORD lastArrival, WORD packetMs);

    // One adaptation step; true when *size changed. The size moves in whole frames.
    bool Adapt(std::int16_t jitter, WORD frameMs, WORD* size);

    // At the receive thread's set-up.
    void Reset();

    WORD GetWindowPeak() const { return m_nWindowPeak; }
    std::int16_t GetOverSizeCount() const { return m_nOverSizeCount; }
    std::int16_t GetWindowPackets() const { return m_nWindowPackets; }
    std::int16_t GetQuietWindows() const { return m_nQuietWindows; }

private:
    WORD m_nWindowPeak = 0;
    std::int16_t m_nOverSizeCount = 0;
    std::int16_t m_nWindowPackets = 0;
    std::int16_t m_nQuietWindows = 0;
};
