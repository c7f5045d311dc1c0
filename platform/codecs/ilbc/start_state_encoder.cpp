#include <cmath>

#include "platform/codecs/ilbc/lpc_filters.h"
#include "platform/codecs/ilbc/start_state.h"

namespace nubrix::ilbc {
namespace {

// Index of the nearest level of an ascending table (ties to the lower level).
int NearestLevel(float x, const float* levels, int count) {
    if (x <= levels[0]) {
        return 0;
    }
    int i = 0;
    while (x > levels[i] && i < count - 1) {
        ++i;
    }
    return x > (levels[i] + levels[i - 1]) / 2 ? i : i - 1;
}

}  // namespace

void EncodeStartState(const float* residual, const float* a, const float* weighting,
                      int firstBlockSamples, int length, int* scaleIndex, int* levels,
                      float* decoded) {
    // Dispersion by the all-pass, circularly: the tail of twice the length folded back.
    float padded[2 * kMaxStateShort] = {};
    for (int k = 0; k < length; ++k) {
        padded[k] = residual[k];
    }
    float filtered[2 * kMaxStateShort];
    AllPassFilter(padded, a, 2 * length, filtered);
    float peak = 0.0f;
    for (int k = 0; k < length; ++k) {
        filtered[k] += filtered[k + length];
        peak = std::fmax(peak, std::fabs(filtered[k]));
    }
    peak = std::fmax(peak, 10.0f);
    *scaleIndex = NearestLevel(std::log10(peak), kStateScaleLog, 64);
    const float scale =
        4.5f / static_cast<float>(std::pow(10.0, static_cast<double>(kStateScaleLog[*scaleIndex])));

    // DPCM in the weighted domain (section 3.5.3): the weighted, scaled input against the
    // prediction from the weighted reconstruction. The weighting filter changes at the
    // sub-block boundary inside the state; `weighting` holds both sub-blocks' filters.
    float x[kOrder + kMaxStateShort] = {};
    float y[kOrder + kMaxStateShort] = {};
    float* in = x + kOrder;
    float* out = y + kOrder;
    for (int k = 0; k < length; ++k) {
        in[k] = filtered[k] * scale;
    }
    for (int n = 0; n < length; ++n) {
        const float* w = weighting + (n >= firstBlockSamples ? kOrder + 1 : 0);
        for (int k = 1; k <= kOrder; ++k) {
            in[n] -= w[k] * in[n - k];
        }
        float prediction = 0.0f;
        for (int k = 1; k <= kOrder; ++k) {
            prediction -= w[k] * out[n - k];
        }
        levels[n] = NearestLevel(in[n] - prediction, kStateLevels, 8);
        out[n] = kStateLevels[levels[n]] + prediction;
    }
    DecodeStartState(*scaleIndex, levels, a, length, decoded);
}

}  // namespace nubrix::ilbc
