// The frame layout both sides share: 20 ms at 16000 Hz, 14 coded regions of 20 MLT
// coefficients (0-7000 Hz), the noise-only category, and the two frame sizes of the 7 kHz
// mode.
#pragma once

#include <cstddef>

namespace nubrix::g7221 {

inline constexpr int kFrameSamples = 320;
inline constexpr int kRegions = 14;
inline constexpr int kRegionSize = 20;
inline constexpr int kCodedCoefficients = kRegions * kRegionSize;  // 280
inline constexpr int kNoiseCategory = 7;
// Categorisation control: 4 bits, so 15 steps between the two extremes.
inline constexpr int kControlBits = 4;
inline constexpr int kControlSteps = 15;
inline constexpr int kRegion0Bits = 5;

inline constexpr std::size_t kFrameBytes24k = 60;  // 24000 bit/s
inline constexpr std::size_t kFrameBytes32k = 80;  // 32000 bit/s

inline constexpr bool IsFrameSize(std::size_t bytes) {
    return bytes == kFrameBytes24k || bytes == kFrameBytes32k;
}

}  // namespace nubrix::g7221
