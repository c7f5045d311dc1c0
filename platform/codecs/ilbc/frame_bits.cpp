#include "platform/codecs/ilbc/frame_bits.h"

#include <cstring>

namespace nubrix::ilbc {
namespace {

// Calls visit(field, classRow) for every parameter field in bit-stream order within a class.
template <typename Params, typename Visit>
void ForEachField(Params& p, const CModeLayout& layout, Visit&& visit) {
    int row = 0;
    for (int k = 0; k < 6; ++k) {
        if (k < 3 * layout.lpcSets) {
            visit(p.lsf[k], row);
        }
        ++row;
    }
    visit(p.start, row++);
    visit(p.stateFirst, row++);
    visit(p.scale, row++);
    for (int k = 0; k < layout.stateShort; ++k) {
        visit(p.state[k], row);
    }
    ++row;
    for (int k = 0; k < kStages; ++k) {
        visit(p.shortIndex[k], row++);
    }
    for (int k = 0; k < kStages; ++k) {
        visit(p.shortGain[k], row++);
    }
    for (int i = 0; i < kMaxCodedSubBlocks; ++i) {
        for (int k = 0; k < kStages; ++k, ++row) {
            if (i < layout.codedSubBlocks) {
                visit(p.index[i][k], row);
            }
        }
    }
    for (int i = 0; i < kMaxCodedSubBlocks; ++i) {
        for (int k = 0; k < kStages; ++k, ++row) {
            if (i < layout.codedSubBlocks) {
                visit(p.gain[i][k], row);
            }
        }
    }
}

// Bits of a field below its class `cls`: the lower classes hold the more significant bits.
int BitsBelow(const std::uint8_t* bits, int cls) {
    int below = 0;
    for (int c = cls + 1; c < 3; ++c) {
        below += bits[c];
    }
    return below;
}

}  // namespace

bool UnpackFrame(const std::uint8_t* bytes, const CModeLayout& layout, CFrameParameters& params) {
    params = CFrameParameters{};
    int bit = 0;
    auto read = [&](int count) {
        int value = 0;
        for (int i = 0; i < count; ++i, ++bit) {
            value = (value << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
        return value;
    };
    for (int cls = 0; cls < 3; ++cls) {
        ForEachField(params, layout, [&](int& field, int row) {
            const std::uint8_t* bits = layout.classBits[row];
            if (bits[cls] != 0) {
                field |= read(bits[cls]) << BitsBelow(bits, cls);
            }
        });
    }
    return read(1) != 0;
}

void PackFrame(const CFrameParameters& params, const CModeLayout& layout, std::uint8_t* bytes) {
    std::memset(bytes, 0, static_cast<std::size_t>(layout.frameBytes));
    int bit = 0;
    auto write = [&](int value, int count) {
        for (int i = count - 1; i >= 0; --i, ++bit) {
            if ((value >> i) & 1) {
                bytes[bit >> 3] |= static_cast<std::uint8_t>(0x80 >> (bit & 7));
            }
        }
    };
    for (int cls = 0; cls < 3; ++cls) {
        ForEachField(params, layout, [&](const int& field, int row) {
            const std::uint8_t* bits = layout.classBits[row];
            if (bits[cls] != 0) {
                write((field >> BitsBelow(bits, cls)) & ((1 << bits[cls]) - 1), bits[cls]);
            }
        });
    }
    write(0, 1);
}

}  // namespace nubrix::ilbc
