// The parameters of one iLBC frame and their bit-stream order (section 3.8): every
// parameter's class-1 bits first, in table order, then the class-2 bits, then class 3; the
// last bit of the frame is the empty-frame indicator. Bit 0 is the top bit of byte 0.
#pragma once

#include <cstdint>

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

struct CFrameParameters {
    int lsf[6] = {};
    int start = 0;
    int stateFirst = 0;
    int scale = 0;
    int state[kMaxStateShort] = {};
    int shortIndex[kStages] = {};
    int shortGain[kStages] = {};
    int index[kMaxCodedSubBlocks][kStages] = {};
    int gain[kMaxCodedSubBlocks][kStages] = {};
};

// Reads the parameters of a frame of layout.frameBytes bytes; returns the empty-frame bit.
bool UnpackFrame(const std::uint8_t* bytes, const CModeLayout& layout, CFrameParameters& params);

// Writes a frame of layout.frameBytes bytes with the empty-frame bit clear.
void PackFrame(const CFrameParameters& params, const CModeLayout& layout, std::uint8_t* bytes);

}  // namespace nubrix::ilbc
