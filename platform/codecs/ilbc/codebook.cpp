/*
 * Rebuilds codebook vectors and gain levels from a stretch of past excitation, keeping no state
 * between calls. ExpandMemory has to run on the same memory before CodebookVector, which takes the
 * second section from that filtered copy. ConstructVector shows the whole path: three gains
 * dequantised in a chain, the memory expanded once, three scaled vectors summed. QuantiseGain uses
 * the same tables and scaling, so passing its returned level to the next stage follows the same
 * chain.
 */
#include "platform/codecs/ilbc/codebook.h"

#include <cmath>
#include <cstring>

namespace nubrix::ilbc {
namespace {

constexpr int kAugmented = 20;
constexpr int kCrossFade = 5;
constexpr int kFilterHalf = 4;

// The sizes are powers of two, which the index mask in DequantiseGain relies on.
const float* GainTable(int stage, int* size) {
    if (stage == 0) {
        *size = 32;
        return kGainLevels5;
    }
    if (stage == 1) {
        *size = 16;
        return kGainLevels4;
    }
    *size = 8;
    return kGainLevels3;
}

float GainScale(float previousGain) {
    const float scale = std::fabs(previousGain);
    return static_cast<double>(scale) < 0.1 ? 0.1f : scale;
}

// A delay shorter than the target: the window repeated, cross-faded into the sample one
// delay further back over the last kCrossFade samples before the repeat.
void InterpolatedVector(const float* source, int memoryLength, int twiceDelay, int length,
                        float* out) {
    // With twiceDelay 40 and length 40, delay is 20: samples 0 to 14 are copied, 15 to 19 take 0,
    // 0.2, 0.4, 0.6 and 0.8 of the older sample, and 20 to 39 are the last 20 of the source. The
    // delay must lie between kCrossFade and length, or a copy size turns negative.
    const int delay = twiceDelay / 2;
    const int fadeStart = delay - kCrossFade;
    const float* recent = source + memoryLength - delay;
    const float* older = source + memoryLength - twiceDelay;
    std::memcpy(out, recent, sizeof(float) * fadeStart);
    float weight = 0.0f;
    for (int j = fadeStart; j < delay; ++j) {
        out[j] = (1.0f - weight) * recent[j] + weight * older[j];
        weight += 0.2f;
    }
    std::memcpy(out + delay, older + delay, sizeof(float) * (length - delay));
}

}  // namespace

int CodebookSectionSize(int memoryLength, int length) {
    return memoryLength - length + 1 + (length == kSubLength ? kAugmented : 0);
}

void ExpandMemory(const float* memory, int memoryLength, float* expanded) {
    // The memory between zeros, so that every output sums all eight taps.
    float padded[kFilterHalf - 1 + kCodebookMemory + kFilterHalf] = {};
    std::memcpy(padded + kFilterHalf - 1, memory, sizeof(float) * memoryLength);
    for (int p = 0; p < memoryLength; ++p) {
        float sum = 0.0f;
        for (int j = 0; j < 8; ++j) {
            // Output p combines samples p - 3 to p + 4, so expanded windows keep the offsets of
            // the plain ones.
            sum += padded[p + j] * kCodebookFilter[7 - j];
        }
        expanded[p] = sum;
    }
}

void CodebookVector(const float* memory, const float* expanded, int memoryLength, int index,
                    int length, float* out) {
    const int windows = memoryLength - length + 1;
    const int section = CodebookSectionSize(memoryLength, length);
    const float* source = memory;
    if (index >= section) {
        index -= section;
        source = expanded;
    }
    if (index < windows) {
        // Index 0 is the newest window; each step starts one sample earlier, reaching the start of
        // the source at windows - 1.
        std::memcpy(out, source + memoryLength - index - length, sizeof(float) * length);
        return;
    }
    // Beyond the interpolated vectors (only 7-bit indices of a 23-sample target get there)
    // the same rule goes on with longer delays, as long as they stay inside the memory.
    const int twiceDelay = 2 * (index - windows) + length;
    if (twiceDelay > memoryLength) {
        std::memset(out, 0, sizeof(float) * length);
        return;
    }
    InterpolatedVector(source, memoryLength, twiceDelay, length, out);
}

int WidenFirstBlockIndex(int compact) {
    // Assumes sections of 108 windows and 20 interpolated vectors: 44 becomes 108, the first
    // interpolated vector, 64 becomes 128, the first expanded window, and 108 becomes 236.
    if (compact >= 44 && compact < 108) {
        return compact + 64;
    }
    if (compact >= 108 && compact < 128) {
        return compact + 128;
    }
    return compact;
}

int NarrowFirstBlockIndex(int full) {
    // Inverts the widening for indices a 44-window search can yield; 44 to 107 and 172 to 235 have
    // no compact number.
    if (full >= 108 && full < 172) {
        return full - 64;
    }
    if (full >= 236) {
        return full - 128;
    }
    return full;
}

float DequantiseGain(int index, float previousGain, int stage) {
    int size = 0;
    const float* table = GainTable(stage, &size);
    // The mask keeps the index inside the table: at stage 1, 17 reads entry 1.
    return GainScale(previousGain) * table[index & (size - 1)];
}

float QuantiseGain(float gain, float previousGain, int stage, int* index) {
    int size = 0;
    const float* table = GainTable(stage, &size);
    const float scale = GainScale(previousGain);
    float best = 10000000.0f;
    int bestIndex = 0;
    for (int i = 0; i < size; ++i) {
        const float error = (gain - scale * table[i]) * (gain - scale * table[i]);
        if (error < best) {
            best = error;
            bestIndex = i;
        }
    }
    *index = bestIndex;
    return scale * table[bestIndex];
}

void ConstructVector(const float* memory, int memoryLength, const int* indices, const int* gains,
                     int length, float* out) {
    float gain[kStages];
    // The order matters, as each gain is scaled by the one decoded before it.
    gain[0] = DequantiseGain(gains[0], 1.0f, 0);
    gain[1] = DequantiseGain(gains[1], gain[0], 1);
    gain[2] = DequantiseGain(gains[2], gain[1], 2);
    float expanded[kCodebookMemory];
    ExpandMemory(memory, memoryLength, expanded);
    float vector[kSubLength];
    for (int stage = 0; stage < kStages; ++stage) {
        CodebookVector(memory, expanded, memoryLength, indices[stage], length, vector);
        for (int j = 0; j < length; ++j) {
            // Stage 0 assigns, so out needs no clearing by the caller.
            out[j] = stage == 0 ? gain[0] * vector[j] : out[j] + gain[stage] * vector[j];
        }
    }
}

}  // namespace nubrix::ilbc
