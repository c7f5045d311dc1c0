// The categorisation both sides run from the region powers and the bits left for the
// coefficients: each region's category at the high-rate extreme, and the order in
// which the 15 steps of the categorisation control coarsen one region each.
#pragma once

#include "platform/codecs/g7221/g7221_frame.h"

namespace nubrix::g7221 {

struct Categorization {
    int categories[kRegions];  // control 0, the finest choice
    int order[kControlSteps];  // region coarsened by step i
};

void Categorize(const int powers[kRegions], int bitsAvailable, Categorization* out);

// The categories for one value of the control (0..15).
void ApplyControl(const Categorization& categorization, int control, int categories[kRegions]);

}  // namespace nubrix::g7221
