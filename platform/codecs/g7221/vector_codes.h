// The vector Huffman code of each category 0..6, and how a category cuts a region into
// vectors of quantised magnitudes.
#pragma once

#include <cstdint>

#include "platform/codecs/g7221/g7221_tables.h"

namespace nubrix::g7221 {

struct VectorCodebook {
    const std::uint16_t* code;
    const std::int16_t* length;
    const std::int16_t (*tree)[2];
};

inline constexpr int kCodedCategories = 7;

inline constexpr VectorCodebook kVectorCodebooks[kCodedCategories] = {
    {tables::kVectorCodeCat0, tables::kVectorCodeLengthCat0, tables::kVectorDecoderTreeCat0},
    {tables::kVectorCodeCat1, tables::kVectorCodeLengthCat1, tables::kVectorDecoderTreeCat1},
    {tables::kVectorCodeCat2, tables::kVectorCodeLengthCat2, tables::kVectorDecoderTreeCat2},
    {tables::kVectorCodeCat3, tables::kVectorCodeLengthCat3, tables::kVectorDecoderTreeCat3},
    {tables::kVectorCodeCat4, tables::kVectorCodeLengthCat4, tables::kVectorDecoderTreeCat4},
    {tables::kVectorCodeCat5, tables::kVectorCodeLengthCat5, tables::kVectorDecoderTreeCat5},
    {tables::kVectorCodeCat6, tables::kVectorCodeLengthCat6, tables::kVectorDecoderTreeCat6},
};

// Powers outside this range mark a frame bad; the encoder clamps to it.
inline constexpr int kMinPower = -15;
inline constexpr int kMaxPower = 24;
// Offset of a power in the standard deviation tables.
inline constexpr int kPowerTableOffset = 24;

}  // namespace nubrix::g7221
