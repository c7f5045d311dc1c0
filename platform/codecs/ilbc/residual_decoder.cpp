#include "platform/codecs/ilbc/residual_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/ilbc/codebook.h"
#include "platform/codecs/ilbc/start_state.h"

namespace nubrix::ilbc {

void DecodeResidual(const CFrameParameters& params, const CModeLayout& layout,
                    const float* synthesis, float* residual) {
    const int shortLength = layout.stateShort;
    const int rest = kStateLength - shortLength;
    const int stateBlock = (params.start - 1) * kSubLength;
    const int stateAt = stateBlock + (params.stateFirst ? 0 : rest);
    DecodeStartState(params.scale, params.state, synthesis + (params.start - 1) * (kOrder + 1),
                     shortLength, residual + stateAt);

    CCodebookMemory memory;
    float reversed[kMaxBlock];
    if (params.stateFirst) {
        memory.Fill(residual + stateAt, shortLength, false);
        ConstructVector(memory.Tail(kShortCodebookMemory), kShortCodebookMemory, params.shortIndex,
                        params.shortGain, rest, residual + stateAt + shortLength);
    } else {
        // The samples before the state, coded backward from it.
        memory.Fill(residual + stateAt, shortLength, true);
        ConstructVector(memory.Tail(kShortCodebookMemory), kShortCodebookMemory, params.shortIndex,
                        params.shortGain, rest, reversed);
        for (int k = 0; k < rest; ++k) {
            residual[stateAt - 1 - k] = reversed[k];
        }
    }

    int coded = 0;
    int firstIndex[kStages];
    auto indicesOf = [&](int block) -> const int* {
        if (block != 0) {
            return params.index[block];
        }
        firstIndex[0] = params.index[0][0];
        firstIndex[1] = WidenFirstBlockIndex(params.index[0][1]);
        firstIndex[2] = WidenFirstBlockIndex(params.index[0][2]);
        return firstIndex;
    };
    const int forward = layout.subBlocks - params.start - 1;
    if (forward > 0) {
        memory.Fill(residual + stateBlock, kStateLength, false);
        for (int s = 0; s < forward; ++s, ++coded) {
            float* block = residual + (params.start + 1 + s) * kSubLength;
            ConstructVector(memory.Tail(kCodebookMemory), kCodebookMemory, indicesOf(coded),
                            params.gain[coded], kSubLength, block);
            memory.Push(block);
        }
    }
    const int backward = params.start - 1;
    if (backward > 0) {
        const int known = kSubLength * (layout.subBlocks + 1 - params.start);
        memory.Fill(residual + stateBlock, std::min(known, kCodebookMemory), true);
        for (int s = 0; s < backward; ++s, ++coded) {
            float* block = reversed + s * kSubLength;
            ConstructVector(memory.Tail(kCodebookMemory), kCodebookMemory, indicesOf(coded),
                            params.gain[coded], kSubLength, block);
            memory.Push(block);
        }
        for (int i = 0; i < kSubLength * backward; ++i) {
            residual[kSubLength * backward - 1 - i] = reversed[i];
        }
    }
}

}  // namespace nubrix::ilbc
