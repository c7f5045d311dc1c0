// The encoder's LPC analysis (sections 3.2.1 to 3.2.3): windowed autocorrelation with a lag
// window and noise floor, Levinson-Durbin, bandwidth expansion, conversion to LSF.
#pragma once

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

// The LSF vector of 240 input samples under `window`.
void AnalyseLpc(const float* samples, const float* window, float* lsf);

}  // namespace nubrix::ilbc
