// Encoder thread; no allocation.
#include "platform/codecs/ilbc/codebook_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codecs/ilbc/codebook.h"
#include "platform/codecs/ilbc/lpc_filters.h"

namespace nubrix::ilbc {
namespace {

constexpr float kEpsilon = 2.220446049250313e-16f;

float Dot(const float* a, const float* b, int length) {
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// The same with four partial sums, for the search's many products (the encoder need not
// repeat any other encoder's rounding).
float FastDot(const float* a, const float* b, int length) {
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float s3 = 0.0f;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < length; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// Correlation of `goal` with each of `count` windows ending `length` before the end of
// `source` and moving back a sample each; the window loop innermost, so that it runs on
// vectors while every sum keeps its order.
void WindowCrosses(const float* goal, const float* source, int sourceLength, int length, int count,
                   float* crosses) {
    float reversed[kCodebookMemory];
    std::fill(reversed, reversed + count, 0.0f);
    const float* first = source + sourceLength - length - (count - 1);
    for (int j = 0; j < length; ++j) {
        const float g = goal[j];
        const float* column = first + j;
        for (int r = 0; r < count; ++r) {
            reversed[r] += g * column[r];
        }
    }
    for (int i = 0; i < count; ++i) {
        crosses[i] = reversed[count - 1 - i];
    }
}

constexpr int kMaxCandidates = 2 * (kCodebookMemory - kSubLength + 1 + 20);
constexpr int kMaxInterpolated = 2 * 20;

// Every vector of the codebook the search may pick: windows point into the memory or its
// expanded copy, the interpolated vectors are built once per target.
struct CCandidates {
    const float* vector[kMaxCandidates];
    float inverseEnergy[kMaxCandidates];
    float interpolated[kMaxInterpolated][kSubLength];
    int count = 0;
};

}  // namespace

void SearchCodebook(const float* memory, int memoryLength, const float* target, int length,
                    const float* weighting, const int* windows, int* indices, int* gains) {
    // Memory and target through the weighting filter from rest.
    float weighted[kOrder + kCodebookMemory + kSubLength] = {};
    float* signal = weighted + kOrder;
    std::memcpy(signal, memory, sizeof(float) * memoryLength);
    std::memcpy(signal + memoryLength, target, sizeof(float) * length);
    AllPoleInPlace(signal, weighting, memoryLength + length);
    const float* book = signal;
    float expanded[kCodebookMemory];
    ExpandMemory(book, memoryLength, expanded);
    float goal[kSubLength];
    std::memcpy(goal, signal + memoryLength, sizeof(float) * length);
    const float goalEnergy = Dot(goal, goal, length);

    const int section = CodebookSectionSize(memoryLength, length);
    const int plain = memoryLength - length + 1;
    CCandidates candidates;
    candidates.count = 2 * section;
    // Window energies from running sums of squares, in double so that the differences of
    // large sums keep their precision.
    double squares[2][kCodebookMemory + 1];
    for (int half = 0; half < 2; ++half) {
        const float* source = half == 0 ? book : expanded;
        squares[half][0] = 0.0;
        for (int p = 0; p < memoryLength; ++p) {
            squares[half][p + 1] = squares[half][p] + double(source[p]) * source[p];
        }
    }
    int built = 0;
    for (int index = 0; index < candidates.count; ++index) {
        const int inSection = index % section;
        const float* source = index < section ? book : expanded;
        if (inSection < plain) {
            candidates.vector[index] = source + memoryLength - inSection - length;
        } else {
            float* into = candidates.interpolated[built++];
            CodebookVector(book, expanded, memoryLength, index, length, into);
            candidates.vector[index] = into;
        }
        float energy = 0.0f;
        if (inSection < plain) {
            const double* sums = squares[index < section ? 0 : 1];
            const int end = memoryLength - inSection;
            energy = static_cast<float>(sums[end] - sums[end - length]);
        } else {
            energy = FastDot(candidates.vector[index], candidates.vector[index], length);
        }
        candidates.inverseEnergy[index] = energy > 0.0f ? 1.0f / (energy + kEpsilon) : 0.0f;
    }

    float coded[kSubLength] = {};
    float quantised[kStages];
    for (int stage = 0; stage < kStages; ++stage) {
        const int searched = std::min(windows[stage], plain);
        float bestMeasure = -10000000.0f;
        float bestGain = 0.0f;
        int best = 0;
        float crosses[kMaxCandidates];
        for (int half = 0; half < 2; ++half) {
            const float* source = half == 0 ? book : expanded;
            WindowCrosses(goal, source, memoryLength, length, searched, crosses + half * section);
            for (int index = half * section + plain; index < (half + 1) * section; ++index) {
                crosses[index] = FastDot(goal, candidates.vector[index], length);
            }
        }
        for (int index = 0; index < candidates.count; ++index) {
            const int inSection = index % section;
            if (inSection >= searched && inSection < plain) {
                continue;
            }
            const float cross = crosses[index];
            const float inverse = candidates.inverseEnergy[index];
            const float gain = cross * inverse;
            float measure = cross * gain;
            if (stage == 0 && cross <= 0.0f) {
                measure = -10000000.0f;
            }
            if (measure > bestMeasure && std::fabs(gain) < kMaxGain) {
                bestMeasure = measure;
                bestGain = gain;
                best = index;
            }
        }
        indices[stage] = best;
        if (stage == 0) {
            bestGain = std::clamp(bestGain, 0.0f, kMaxGain);
            quantised[0] = QuantiseGain(bestGain, 1.0f, 0, &gains[0]);
        } else {
            quantised[stage] = QuantiseGain(bestGain, quantised[stage - 1], stage, &gains[stage]);
        }
        const float* vector = candidates.vector[best];
        for (int j = 0; j < length; ++j) {
            coded[j] += quantised[stage] * vector[j];
            goal[j] -= quantised[stage] * vector[j];
        }
    }
    // Squared-error matching loses energy on weakly correlated targets: raise the first
    // gain while the coded energy stays below the target's, to at most twice the gain.
    const float codedEnergy = Dot(coded, coded, length);
    int raised = gains[0];
    for (int i = gains[0]; i < 32; ++i) {
        const float energy = codedEnergy * kGainLevels5[i] * kGainLevels5[i];
        if (energy < goalEnergy * quantised[0] * quantised[0] &&
            kGainLevels5[raised] < 2.0f * quantised[0]) {
            raised = i;
        }
    }
    gains[0] = raised;
}

}  // namespace nubrix::ilbc
