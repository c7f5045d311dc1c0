// The adaptive codebook both sides build from the excitation coded so far (section 3.6.3):
// sliding windows over the memory, the windows of its FIR-expanded copy, and for 40-sample
// targets the interpolated vectors for delays 20 to 39 in each of the two sections.
#pragma once

#include <algorithm>
#include <cstring>

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

// The codebook memory: the latest samples at the end, zeros before what is known.
class CCodebookMemory {
public:
    void Fill(const float* samples, int count, bool reversed) {
        count = std::min(count, kCodebookMemory);
        std::fill(m_samples, m_samples + kCodebookMemory - count, 0.0f);
        for (int k = 0; k < count; ++k) {
            m_samples[kCodebookMemory - count + k] = reversed ? samples[count - 1 - k] : samples[k];
        }
    }
    void Push(const float* block) {
        std::memmove(m_samples, m_samples + kSubLength,
                     sizeof(float) * (kCodebookMemory - kSubLength));
        std::memcpy(m_samples + kCodebookMemory - kSubLength, block, sizeof(float) * kSubLength);
    }
    // The last `length` samples.
    const float* Tail(int length) const { return m_samples + kCodebookMemory - length; }

private:
    float m_samples[kCodebookMemory] = {};
};

// Vectors in one section: windows of delay length..memoryLength, plus 20 interpolated ones
// for a 40-sample target.
int CodebookSectionSize(int memoryLength, int length);

// The memory through the expansion FIR, zero outside it, delay compensated.
void ExpandMemory(const float* memory, int memoryLength, float* expanded);

// Codebook vector `index` (either section) of `length` samples from `memory`, whose
// expanded copy is `expanded` (ExpandMemory). An index beyond both sections gives zeros.
void CodebookVector(const float* memory, const float* expanded, int memoryLength, int index,
                    int length, float* out);

// The later stages of the first coded sub-block search only 44 + 20 vectors of each section;
// the bit stream numbers those 128 in a row (a numbering only Appendix A.32 of the RFC
// states). Maps such a number to the full codebook and back.
int WidenFirstBlockIndex(int compact);
int NarrowFirstBlockIndex(int full);

// gain * (the largest previous gain, at least 0.1) for the stage's table of 32, 16 or 8.
float DequantiseGain(int index, float previousGain, int stage);

// Nearest level of the stage's table scaled by the previous gain; returns the level.
float QuantiseGain(float gain, float previousGain, int stage, int* index);

// Sum of the three stages' gain-scaled vectors: the decoded target.
void ConstructVector(const float* memory, int memoryLength, const int* indices, const int* gains,
                     int length, float* out);

}  // namespace nubrix::ilbc
