// The numeric tables of iLBC (RFC 3951), as data. Each is defined in ilbc_tables.cpp with the
// section of the RFC it comes from.
#pragma once

#include <cstdint>

namespace nubrix::ilbc {

extern const float kHighPassInZeros[3];
extern const float kHighPassInPoles[3];
extern const float kHighPassOutZeros[3];
extern const float kHighPassOutPoles[3];
extern const float kDownsampleFilter[7];
extern const float kStateLevels[8];
extern const float kStateScaleLog[64];
extern const float kCodebookFilter[8];
extern const float kGainLevels3[8];
extern const float kGainLevels4[16];
extern const float kGainLevels5[32];
extern const float kUpsamplingFilters[28];
extern const float kEnhancerPitchPlaces[8];
extern const float kLsfMean[10];
extern const float kLsfWeights30Ms[6];
extern const float kLsfWeights20Ms[4];
extern const float kLpcWindow[240];
extern const float kLpcAsymmetricWindow[240];
extern const float kLpcLagWindow[11];
extern const float kLsfCodebook[1088];

// Split VQ of the LSF vector: dimensions and sizes of the three codebooks.
inline constexpr int kLsfSplitDims[3] = {3, 3, 4};
inline constexpr int kLsfSplitSizes[3] = {64, 128, 128};

// Rows of the class-bit tables, in bit-stream order.
inline constexpr int kClassRows = 6 + 4 + 3 + 3 + 12 + 12;
extern const std::uint8_t kClassBits20Ms[kClassRows][3];
extern const std::uint8_t kClassBits30Ms[kClassRows][3];

// Start state choice: edge down-weighting of the sub-block energies and the bias toward
// the middle of the frame (section 3.5.1, the values it gives).
extern const float kEdgeEnergyWeights[5];
extern const float kPositionWeights30Ms[5];
extern const float kPositionWeights20Ms[3];

// Grid steps of the LSF root search, coarse to fine (Appendix A.40 only).
extern const float kLsfSearchSteps[4];

// Codebook vectors searched per stage and sub-block, in coding order (Appendix A.8 only).
extern const int kSearchRange[5][3];

}  // namespace nubrix::ilbc
