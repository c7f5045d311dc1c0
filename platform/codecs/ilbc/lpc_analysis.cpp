#include "platform/codecs/ilbc/lpc_analysis.h"

#include "platform/codecs/ilbc/lpc_filters.h"
#include "platform/codecs/ilbc/lsf.h"

namespace nubrix::ilbc {
namespace {

constexpr int kWindowLength = 240;

// Solves the normal equations for the predictor A(z) = 1 + sum a[i] z^-i.
void LevinsonDurbin(const float* r, float* a) {
    a[0] = 1.0f;
    for (int i = 1; i <= kOrder; ++i) {
        a[i] = 0.0f;
    }
    if (r[0] < 2.220446049250313e-16f) {
        return;
    }
    float error = r[0];
    float previous[kOrder + 1];
    for (int m = 1; m <= kOrder; ++m) {
        float sum = r[m];
        for (int i = 1; i < m; ++i) {
            sum += a[i] * r[m - i];
        }
        const float k = -sum / error;
        for (int i = 0; i < m; ++i) {
            previous[i] = a[i];
        }
        for (int i = 1; i < m; ++i) {
            a[i] = previous[i] + k * previous[m - i];
        }
        a[m] = k;
        error *= 1.0f - k * k;
        if (error <= 0.0f) {
            break;
        }
    }
}

}  // namespace

void AnalyseLpc(const float* samples, const float* window, float* lsf) {
    float windowed[kWindowLength];
    for (int i = 0; i < kWindowLength; ++i) {
        windowed[i] = samples[i] * window[i];
    }
    float r[kOrder + 1];
    for (int lag = 0; lag <= kOrder; ++lag) {
        float sum = 0.0f;
        for (int n = 0; n + lag < kWindowLength; ++n) {
            sum += windowed[n] * windowed[n + lag];
        }
        r[lag] = sum * kLpcLagWindow[lag];
    }
    float a[kOrder + 1];
    LevinsonDurbin(r, a);
    // Section 3.2.2 recommends a chirp of 0.9; the reference's 0.9025 is used (Appendix A.6).
    float expanded[kOrder + 1];
    BandwidthExpand(a, kSynthesisChirp, expanded);
    LpcToLsf(expanded, lsf);
}

}  // namespace nubrix::ilbc
