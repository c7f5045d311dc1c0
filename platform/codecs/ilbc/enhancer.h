// The decoder's enhancer (section 4.6): each 80-sample block of the excitation is moved
// toward a weighted mix of its pitch-synchronous neighbours three periods back and forward,
// within an energy bound. The output lags the input by 40 samples (20 ms) or 80 (30 ms).
#pragma once

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

class CEnhancer {
public:
    static constexpr int kBlock = 80;
    static constexpr int kBlocks = 8;
    static constexpr int kHistory = kBlocks * kBlock;

    CEnhancer();

    // Takes one frame of excitation and writes one frame of enhanced excitation. After a
    // concealed frame, the concealment is first blended toward this frame (section 4.5.3).
    // Returns the pitch lag the concealment of a next lost frame starts from.
    int Process(const float* in, const CModeLayout& layout, bool afterConcealment, float* out);

private:
    void EstimatePitch(const CModeLayout& layout);
    int BlendConcealment(const float* in, const CModeLayout& layout);
    void EnhanceBlock(int centre, float* out) const;

    float m_history[kHistory];
    // Pitch period near the middle of each 80-sample block of the history.
    float m_period[kBlocks];
    int m_lastLag = 0;
};

}  // namespace nubrix::ilbc
