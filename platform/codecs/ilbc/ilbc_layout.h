// Sizes of iLBC frames and the two frame modes (20 ms and 30 ms).
#pragma once

#include <cstdint>

#include "platform/codecs/ilbc/ilbc_tables.h"

namespace nubrix::ilbc {

inline constexpr int kOrder = 10;
inline constexpr int kSubLength = 40;
inline constexpr int kStateLength = 80;
inline constexpr int kMaxBlock = 240;
inline constexpr int kMaxSubBlocks = 6;
inline constexpr int kMaxCodedSubBlocks = 4;
inline constexpr int kMaxStateShort = 58;
inline constexpr int kStages = 3;
// Adaptive codebook memory for a whole sub-block, and for the short target beside the
// start state (section 3.6).
inline constexpr int kCodebookMemory = 147;
inline constexpr int kShortCodebookMemory = 85;
inline constexpr float kMaxGain = 1.3f;
inline constexpr float kWeightingChirp = 0.4222f;
inline constexpr float kSynthesisChirp = 0.9025f;

struct CModeLayout {
    int frameMs;
    int blockLength;     // samples per frame
    int subBlocks;       // 40-sample sub-blocks per frame
    int codedSubBlocks;  // sub-blocks coded with the adaptive codebook
    int lpcSets;         // LSF vectors per frame
    int frameBytes;
    int stateShort;      // scalar-coded start state samples
    int startPositions;  // values the start field may take, 1..startPositions
    const std::uint8_t (*classBits)[3];
};

inline constexpr CModeLayout kMode20{20, 160, 4, 2, 1, 38, 57, 3, kClassBits20Ms};
inline constexpr CModeLayout kMode30{30, 240, 6, 4, 2, 50, 58, 5, kClassBits30Ms};

}  // namespace nubrix::ilbc
