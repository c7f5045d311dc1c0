// The encoder's three-stage search of the adaptive codebook (sections 3.6.2 to 3.7): memory
// and target through the perceptual weighting filter, at each stage the vector of best
// normalised correlation within the gain limit, its quantised gain, the target reduced by
// it; last, the first gain raised toward the target's energy.
#pragma once

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

// `memory` holds memoryLength samples of decoded excitation before the target; `windows`
// limits the plain windows searched per stage in each section (the interpolated vectors
// are always searched). Writes the indices (full codebook numbering) and gain indices.
void SearchCodebook(const float* memory, int memoryLength, const float* target, int length,
                    const float* weighting, const int* windows, int* indices, int* gains);

}  // namespace nubrix::ilbc
