// The excitation of one received frame (sections 4.2 to 4.4): the start state, then the
// sub-blocks after it in time, then those before it, each from the adaptive codebook over
// what is decoded already (time reversed for the blocks before the state).
#pragma once

#include "platform/codecs/ilbc/frame_bits.h"

namespace nubrix::ilbc {

// `synthesis` holds the frame's sub-block filters; params.start must be valid.
void DecodeResidual(const CFrameParameters& params, const CModeLayout& layout,
                    const float* synthesis, float* residual);

}  // namespace nubrix::ilbc
