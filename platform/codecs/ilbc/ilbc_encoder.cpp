// Runs on whichever thread encodes audio; no allocation, lock or I/O.
#include <algorithm>
#include <cstring>

#include "platform/codecs/ilbc/codebook.h"
#include "platform/codecs/ilbc/codebook_search.h"
#include "platform/codecs/ilbc/frame_bits.h"
#include "platform/codecs/ilbc/ilbc.h"
#include "platform/codecs/ilbc/lpc_analysis.h"
#include "platform/codecs/ilbc/lpc_filters.h"
#include "platform/codecs/ilbc/lsf.h"
#include "platform/codecs/ilbc/start_state.h"

namespace nubrix::ilbc {
namespace {

constexpr int kFilterSize = kOrder + 1;
// Samples of the previous frame inside the 240-sample LPC window of a 20 ms frame.
constexpr int kLookBack = 80;
// The short target may use every vector its index field can name.
constexpr int kAllWindows[kStages] = {kCodebookMemory, kCodebookMemory, kCodebookMemory};

// The pair of sub-blocks of most energy, edges down-weighted, biased to the middle
// (section 3.5.1); returns the start field, 1 for sub-blocks 0 and 1.
int ChooseStateBlocks(const float* residual, const CModeLayout& layout) {
    float front[kMaxSubBlocks] = {};
    float back[kMaxSubBlocks] = {};
    for (int n = 0; n < layout.subBlocks; ++n) {
        const float* r = residual + n * kSubLength;
        for (int l = 0; l < kSubLength; ++l) {
            const float e = r[l] * r[l];
            front[n] += l < 5 ? kEdgeEnergyWeights[l] * e : e;
            back[n] += l >= kSubLength - 5 ? kEdgeEnergyWeights[kSubLength - l - 1] * e : e;
        }
    }
    const float* bias = layout.subBlocks == 4 ? kPositionWeights20Ms : kPositionWeights30Ms;
    int best = 1;
    float bestEnergy = (front[0] + back[1]) * bias[0];
    for (int n = 2; n < layout.subBlocks; ++n) {
        const float energy = (front[n - 1] + back[n]) * bias[n - 1];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = n;
        }
    }
    return best;
}

float Energy(const float* x, int length) {
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
        sum += x[i] * x[i];
    }
    return sum;
}

}  // namespace

CIlbcEncoder::CIlbcEncoder() : m_highPass(kHighPassInZeros, kHighPassInPoles) {
    std::memcpy(m_lsf, kLsfMean, sizeof m_lsf);
    std::memcpy(m_quantisedLsf, kLsfMean, sizeof m_quantisedLsf);
    std::fill(m_lookBack, m_lookBack + kMaxBlock, 0.0f);
    std::fill(m_analysisMemory, m_analysisMemory + kOrder, 0.0f);
}

std::size_t CIlbcEncoder::Encode(const std::int16_t* samples, std::uint8_t* out, std::size_t room) {
    const CModeLayout& layout = kMode20;
    if (samples == nullptr || out == nullptr || room < kFrameBytes20Ms) {
        return 0;
    }
    const int n = layout.blockLength;
    float input[kMaxBlock];
    for (int i = 0; i < n; ++i) {
        input[i] = static_cast<float>(samples[i]);
    }
    float window[kLookBack + kMaxBlock];
    std::memcpy(window, m_lookBack, sizeof(float) * kLookBack);
    float* speech = window + kLookBack;
    m_highPass.Process(input, n, speech);
    std::memcpy(m_lookBack, speech + n - kLookBack, sizeof(float) * kLookBack);

    CFrameParameters params;
    float lsf[kOrder];
    AnalyseLpc(window, kLpcAsymmetricWindow, lsf);
    float quantised[kOrder];
    QuantiseLsf(lsf, params.lsf, quantised);
    StabiliseLsf(quantised);
    float synthesis[kMaxSubBlocks * kFilterSize];
    float weighting[kMaxSubBlocks * kFilterSize];
    InterpolateFrame(layout, m_quantisedLsf, quantised, 1.0f, synthesis);
    InterpolateFrame(layout, m_lsf, lsf, kWeightingChirp, weighting);

    float residual[kMaxBlock];
    for (int s = 0; s < layout.subBlocks; ++s) {
        AnalysisFilter(speech + s * kSubLength, synthesis + s * kFilterSize, kSubLength,
                       m_analysisMemory, residual + s * kSubLength);
    }

    // The start state: the louder end of the two sub-blocks.
    const int start = ChooseStateBlocks(residual, layout);
    const int shortLength = layout.stateShort;
    const int rest = kStateLength - shortLength;
    const int stateBlock = (start - 1) * kSubLength;
    params.start = start;
    params.stateFirst = Energy(residual + stateBlock, shortLength) >
                                Energy(residual + stateBlock + rest, shortLength)
                            ? 1
                            : 0;
    const int stateAt = stateBlock + (params.stateFirst ? 0 : rest);
    float decoded[kMaxBlock];
    EncodeStartState(residual + stateAt, synthesis + (start - 1) * kFilterSize,
                     weighting + (start - 1) * kFilterSize,
                     params.stateFirst ? kSubLength : shortLength - kSubLength, shortLength,
                     &params.scale, params.state, decoded + stateAt);

    // The rest of the two sub-blocks, beside the state.
    CCodebookMemory memory;
    float target[kMaxBlock];
    float reversed[kMaxBlock];
    if (params.stateFirst) {
        memory.Fill(decoded + stateAt, shortLength, false);
        SearchCodebook(memory.Tail(kShortCodebookMemory), kShortCodebookMemory,
                       residual + stateAt + shortLength, rest, weighting + start * kFilterSize,
                       kAllWindows, params.shortIndex, params.shortGain);
        ConstructVector(memory.Tail(kShortCodebookMemory), kShortCodebookMemory, params.shortIndex,
                        params.shortGain, rest, decoded + stateAt + shortLength);
    } else {
        for (int k = 0; k < rest; ++k) {
            target[k] = residual[stateAt - 1 - k];
        }
        memory.Fill(decoded + stateAt, shortLength, true);
        SearchCodebook(memory.Tail(kShortCodebookMemory), kShortCodebookMemory, target, rest,
                       weighting + (start - 1) * kFilterSize, kAllWindows, params.shortIndex,
                       params.shortGain);
        ConstructVector(memory.Tail(kShortCodebookMemory), kShortCodebookMemory, params.shortIndex,
                        params.shortGain, rest, reversed);
        for (int k = 0; k < rest; ++k) {
            decoded[stateAt - 1 - k] = reversed[k];
        }
    }

    // Sub-blocks after the state, then before it (time reversed).
    int coded = 0;
    const int forward = layout.subBlocks - start - 1;
    if (forward > 0) {
        memory.Fill(decoded + stateBlock, kStateLength, false);
        for (int s = 0; s < forward; ++s, ++coded) {
            const int at = (start + 1 + s) * kSubLength;
            SearchCodebook(memory.Tail(kCodebookMemory), kCodebookMemory, residual + at, kSubLength,
                           weighting + (start + 1 + s) * kFilterSize, kSearchRange[coded + 1],
                           params.index[coded], params.gain[coded]);
            ConstructVector(memory.Tail(kCodebookMemory), kCodebookMemory, params.index[coded],
                            params.gain[coded], kSubLength, decoded + at);
            memory.Push(decoded + at);
        }
    }
    const int backward = start - 1;
    if (backward > 0) {
        for (int i = 0; i < kSubLength * backward; ++i) {
            target[i] = residual[stateBlock - 1 - i];
        }
        const int known = kSubLength * (layout.subBlocks + 1 - start);
        memory.Fill(decoded + stateBlock, std::min(known, kCodebookMemory), true);
        for (int s = 0; s < backward; ++s, ++coded) {
            float* block = reversed + s * kSubLength;
            SearchCodebook(memory.Tail(kCodebookMemory), kCodebookMemory, target + s * kSubLength,
                           kSubLength, weighting + (start - 2 - s) * kFilterSize,
                           kSearchRange[coded + 1], params.index[coded], params.gain[coded]);
            ConstructVector(memory.Tail(kCodebookMemory), kCodebookMemory, params.index[coded],
                            params.gain[coded], kSubLength, block);
            memory.Push(block);
        }
    }
    params.index[0][1] = NarrowFirstBlockIndex(params.index[0][1]);
    params.index[0][2] = NarrowFirstBlockIndex(params.index[0][2]);
    PackFrame(params, layout, out);
    return kFrameBytes20Ms;
}

}  // namespace nubrix::ilbc
