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
    float coded[kSubLength] = {};
    float quantised[kStages];
    float vector[kSubLength];
    for (int stage = 0; stage < kStages; ++stage) {
        const int searched = std::min(windows[stage], plain);
        float bestMeasure = -10000000.0f;
        float bestGain = 0.0f;
        int best = 0;
        for (int index = 0; index < 2 * section; ++index) {
            const int inSection = index % section;
            if (inSection >= searched && inSection < plain) {
                continue;
            }
            CodebookVector(book, expanded, memoryLength, index, length, vector);
            const float cross = Dot(goal, vector, length);
            const float energy = Dot(vector, vector, length);
            const float inverse = energy > 0.0f ? 1.0f / (energy + kEpsilon) : 0.0f;
            float measure = cross * cross * inverse;
            if (stage == 0 && cross <= 0.0f) {
                measure = -10000000.0f;
            }
            const float gain = cross * inverse;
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
        CodebookVector(book, expanded, memoryLength, best, length, vector);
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
