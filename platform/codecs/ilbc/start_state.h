// The start state: the scalar-coded 57/58 samples of the two sub-blocks of most energy
// (sections 3.5 and 4.2), coded in the all-pass dispersed, perceptually weighted domain.
#pragma once

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

// Decodes `length` residual samples from the scale index and the 3-bit levels; `a` is the
// synthesis filter of the sub-block where the state begins.
void DecodeStartState(int scaleIndex, const int* levels, const float* a, int length, float* out);

// Codes `length` residual samples: writes the scale index and levels, and the decoded
// samples the decoder will reconstruct. `weighting` holds the weighting filters of the two
// sub-blocks the state spans; the first `firstBlockSamples` samples lie in the first.
void EncodeStartState(const float* residual, const float* a, const float* weighting,
                      int firstBlockSamples, int length, int* scaleIndex, int* levels,
                      float* decoded);

}  // namespace nubrix::ilbc
