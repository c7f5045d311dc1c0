#include "platform/codecs/ilbc/lpc_filters.h"

#include <cstring>

namespace nubrix::ilbc {

void SynthesisFilter(float* samples, const float* a, int length, float* memory) {
    // The history in front of the samples; the sums keep their order.
    float buffer[kOrder + kMaxBlock];
    std::memcpy(buffer, memory, sizeof(float) * kOrder);
    std::memcpy(buffer + kOrder, samples, sizeof(float) * length);
    float* y = buffer + kOrder;
    for (int n = 0; n < length; ++n) {
        float v = y[n];
        for (int k = 1; k <= kOrder; ++k) {
            v -= a[k] * y[n - k];
        }
        y[n] = v;
    }
    std::memcpy(samples, y, sizeof(float) * length);
    std::memcpy(memory, y + length - kOrder, sizeof(float) * kOrder);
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
    // The numerator is the denominator reversed. Zero history: the terms before the block
    // add exact zeros, which leaves every sum as it would be without them.
    float reversed[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) {
        reversed[k] = a[kOrder - k];
    }
    float x[kOrder + 2 * kMaxStateShort] = {};
    float y[kOrder + 2 * kMaxStateShort] = {};
    std::memcpy(x + kOrder, in, sizeof(float) * length);
    float* xn = x + kOrder;
    float* yn = y + kOrder;
    for (int n = 0; n < length; ++n) {
        float v = reversed[0] * xn[n];
        for (int k = 1; k <= kOrder; ++k) {
            v += reversed[k] * xn[n - k];
        }
        yn[n] = v;
    }
    for (int n = 0; n < length; ++n) {
        for (int k = 1; k <= kOrder; ++k) {
            yn[n] -= a[k] * yn[n - k];
        }
    }
    std::memcpy(out, yn, sizeof(float) * length);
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
