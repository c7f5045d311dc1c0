#include "platform/codecs/ilbc/lpc_filters.h"

#include <cstring>

namespace nubrix::ilbc {

void SynthesisFilter(float* samples, const float* a, int length, float* memory) {
    for (int n = 0; n < length; ++n) {
        float y = samples[n];
        for (int k = 1; k <= kOrder; ++k) {
            const float past = n - k >= 0 ? samples[n - k] : memory[kOrder + n - k];
            y -= a[k] * past;
        }
        samples[n] = y;
    }
    if (length >= kOrder) {
        std::memcpy(memory, samples + length - kOrder, sizeof(float) * kOrder);
    } else {
        std::memmove(memory, memory + length, sizeof(float) * (kOrder - length));
        std::memcpy(memory + kOrder - length, samples, sizeof(float) * length);
    }
}

void AnalysisFilter(const float* in, const float* a, int length, float* memory, float* out) {
    for (int n = 0; n < length; ++n) {
        float y = a[0] * in[n];
        for (int k = 1; k <= kOrder; ++k) {
            const float past = n - k >= 0 ? in[n - k] : memory[kOrder + n - k];
            y += a[k] * past;
        }
        out[n] = y;
    }
    if (length >= kOrder) {
        std::memcpy(memory, in + length - kOrder, sizeof(float) * kOrder);
    } else {
        std::memmove(memory, memory + length, sizeof(float) * (kOrder - length));
        std::memcpy(memory + kOrder - length, in, sizeof(float) * length);
    }
}

void AllPoleInPlace(float* samples, const float* a, int length) {
    for (int n = 0; n < length; ++n) {
        for (int k = 1; k <= kOrder; ++k) {
            samples[n] -= a[k] * samples[n - k];
        }
    }
}

void AllPassFilter(const float* in, const float* a, int length, float* out) {
    // The numerator is the denominator reversed.
    float reversed[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) {
        reversed[k] = a[kOrder - k];
    }
    for (int n = 0; n < length; ++n) {
        // Zero history: the terms before the block would add exact zeros.
        float y = reversed[0] * in[n];
        for (int k = 1; k <= kOrder && k <= n; ++k) {
            y += reversed[k] * in[n - k];
        }
        out[n] = y;
    }
    for (int n = 0; n < length; ++n) {
        for (int k = 1; k <= kOrder && k <= n; ++k) {
            out[n] -= a[k] * out[n - k];
        }
    }
}

void BandwidthExpand(const float* in, float chirp, float* out) {
    float factor = chirp;
    out[0] = in[0];
    for (int i = 1; i <= kOrder; ++i) {
        out[i] = factor * in[i];
        factor *= chirp;
    }
}

}  // namespace nubrix::ilbc
