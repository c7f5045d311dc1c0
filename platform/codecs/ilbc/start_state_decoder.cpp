#include "platform/codecs/ilbc/start_state.h"

#include <cmath>

#include "platform/codecs/ilbc/lpc_filters.h"

namespace nubrix::ilbc {

void DecodeStartState(int scaleIndex, const int* levels, const float* a, int length, float* out) {
    const float peak =
        static_cast<float>(std::pow(10.0, static_cast<double>(kStateScaleLog[scaleIndex & 63]))) /
        4.5f;
    // Undo the dispersion: reverse, all-pass by circular convolution over twice the length
    // (the tail folded back), reverse again.
    float reversed[2 * kMaxStateShort] = {};
    for (int k = 0; k < length; ++k) {
        reversed[k] = peak * kStateLevels[levels[length - 1 - k] & 7];
    }
    float filtered[2 * kMaxStateShort];
    AllPassFilter(reversed, a, 2 * length, filtered);
    for (int k = 0; k < length; ++k) {
        out[k] = filtered[length - 1 - k] + filtered[2 * length - 1 - k];
    }
}

}  // namespace nubrix::ilbc
