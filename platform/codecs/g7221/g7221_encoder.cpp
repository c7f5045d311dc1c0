/*
 * Transforms a frame into normalised coefficients, codes the region powers, and searches for the
 * finest quantisation that fits the remaining bits. CodeEnvelope changes the powers to the values
 * the decoder will rebuild, so it must run before Categorize; otherwise the two sides would choose
 * different categories. Encode then quantises all regions at the middle control and requantises
 * one region per step. Only after the search are the control and the vectors written, in the order
 * the decoder reads them.
 */
#include "platform/codecs/g7221/g7221_encoder.h"

#include <algorithm>
#include <iterator>

#include "platform/codecs/g7221/bit_stream.h"
#include "platform/codecs/g7221/categorization.h"
#include "platform/codecs/g7221/fixed_point.h"
#include "platform/codecs/g7221/mlt.h"
#include "platform/codecs/g7221/vector_codes.h"

using namespace nubrix::g7221;
namespace t = nubrix::g7221::tables;

namespace {

constexpr int kMaxVectorsPerRegion = 10;
// Region 0's power goes out as power + 7 in 5 bits.
constexpr int kMinRegion0Power = -6;
constexpr int kRegion0Bias = 7;
// Power differences are coded as difference + 12, 0..23.
constexpr int kDifferenceBias = 12;
// No region is coded more than 11 steps below the next.
constexpr int kLargestFall = 11;

// One region's code words at its current category: code then sign bits per vector.
struct RegionCode {
    std::uint32_t words[kMaxVectorsPerRegion];
    int lengths[kMaxVectorsPerRegion];
    int count = 0;
    // The sum of lengths, kept so that the running total can be corrected when one region is
    // recoded.
    int bits = 0;
};

// The power index of each region, about log2 of its mean square, undoing the shift.
void RawPowers(const std::int16_t* x, int shift, int powers[kRegions]) {
    for (int r = 0; r < kRegions; ++r) {
        std::int32_t energy = 0;
        for (int j = 0; j < kRegionSize; ++j) {
            const std::int32_t c = x[r * kRegionSize + j];
            energy = Sat32(static_cast<std::int64_t>(energy) + c * c);
        }
        int exponent = 0;
        while (energy >= 65536) {
            energy >>= 1;
            ++exponent;
        }
        // The bound on the exponent ends this loop for zero energy, which no doubling would lift.
        while (energy <= 32767 && exponent >= -15) {
            energy *= 2;
            --exponent;
        }
        energy >>= 1;
        // Rounds the logarithm: 20 coefficients of 110 at shift 0 give 242000, halved twice to
        // 60500 and then to 30250, so the exponent goes from 2 to 3 and the power is 14.
        if (energy >= 28963) {
            ++exponent;
        }
        // The transform's shift multiplied the mean square by 4^shift, which is 2 * shift in log2.
        powers[r] = exponent - 2 * shift + 11;
    }
}

// Limits and differentially codes the powers; powers become what the decoder sees.
// Returns the envelope's bits.
int CodeEnvelope(int powers[kRegions], BitWriter& writer) {
    // A rise of more than 11 has no code, so the lower region is raised instead. Going from the
    // top down lets one peak lift several regions: 0, 0, 30 becomes 8, 19, 30.
    for (int r = kRegions - 2; r >= 0; --r) {
        powers[r] = std::max(powers[r], powers[r + 1] - kLargestFall);
    }
    powers[0] = std::clamp(powers[0], kMinRegion0Power, kMaxPower);
    writer.Put(static_cast<std::uint32_t>(powers[0] + kRegion0Bias), kRegion0Bits);
    int bits = kRegion0Bits;
    for (int r = 1; r < kRegions; ++r) {
        powers[r] = std::clamp(powers[r], kMinPower, kMaxPower);
    }
    for (int r = 1; r < kRegions; ++r) {
        // A fall of more than 12 is cut to 12 and the power rewritten, so the next difference
        // starts from the decoder's value: 3 after 20 is sent as -12 and becomes 8.
        const int j = std::max(powers[r] - powers[r - 1], -kDifferenceBias) + kDifferenceBias;
        powers[r] = powers[r - 1] + j - kDifferenceBias;
        writer.Put(t::kRegionPowerCode[r][j], t::kRegionPowerCodeLength[r][j]);
        bits += t::kRegionPowerCodeLength[r][j];
    }
    return bits;
}

// Here power is an index into the inverse deviation table, already offset and limited by Encode,
// not the region's coded power.
void QuantiseRegion(const std::int16_t* x, int category, int power, RegionCode* code) {
    code->count = 0;
    code->bits = 0;
    if (category >= kNoiseCategory) {
        return;
    }
    const VectorCodebook& book = kVectorCodebooks[category];
    const std::int64_t step =
        (static_cast<std::int64_t>(t::kStepSizeInverse[category]) * t::kRegionStddevInverse[power] +
         4096) >>
        13;
    const std::int64_t offset = 4 * t::kDeadZone[category] + t::kDeadZoneLowBits[category];
    const int dimension = t::kVectorDimension[category];
    const int maxBin = t::kMaxBin[category];
    const int vectors = t::kVectorsPerRegion[category];
    for (int v = 0; v < vectors; ++v) {
        int index = 0;
        std::uint32_t signs = 0;
        int signCount = 0;
        for (int i = 0; i < dimension; ++i) {
            const std::int16_t c = x[v * dimension + i];
            // The offset sets where a level begins: with step 1000 and offset 10000, a magnitude
            // of 22 gives 0 and 23 gives 1.
            int k = static_cast<int>((Abs16(c) * step + offset) >> 15);
            if (k != 0) {
                // A 1 means positive. The first nonzero coefficient's sign ends up highest, where
                // the decoder's mask starts.
                signs = (signs << 1) | (c > 0 ? 1U : 0U);
                ++signCount;
            }
            // Levels above the largest bin are clipped to it; the digits form one number in base
            // maxBin + 1, which the decoder divides apart again.
            index = index * (maxBin + 1) + std::min(k, maxBin);
        }
        const int length = book.length[index];
        code->words[v] = (static_cast<std::uint32_t>(book.code[index]) << signCount) | signs;
        code->lengths[v] = length + signCount;
        code->bits += length + signCount;
    }
    code->count = vectors;
}

}  // namespace

CG7221Encoder::CG7221Encoder(int bitRate)
    : m_nFrameBits(static_cast<int>(bitRate == 32000 ? kFrameBytes32k : kFrameBytes24k) * 8) {
    Reset();
}

// The previous frame's samples are the only state that changes between frames.
void CG7221Encoder::Reset() {
    std::fill(std::begin(m_history), std::end(m_history), 0);
}

void CG7221Encoder::Encode(const std::int16_t input[kFrameSamples], std::uint8_t* frame) {
    std::int16_t x[kFrameSamples];
    const int shift = ForwardMlt(input, m_history, x);

    BitWriter writer(frame, m_nFrameBits);
    int powers[kRegions];
    RawPowers(x, shift, powers);
    const int envelopeBits = CodeEnvelope(powers, writer);
    const int budget = m_nFrameBits - envelopeBits - kControlBits;

    Categorization categorization;
    Categorize(powers, budget, &categorization);

    // Loud regions are scaled down so that the quantiser's power index stays in range.
    int quantiserPower[kRegions];
    for (int r = 0; r < kRegions; ++r) {
        // The coefficients still carry the transform's shift, so the index includes it. From 41
        // up, each halving of the coefficients takes 2 off the index and keeps their ratio to the
        // deviation: 44 gives n = 2, a division by 4 and index 40.
        int p = powers[r] + 2 * shift + kPowerTableOffset;
        const int n = (p - 39) >> 1;
        if (n > 0) {
            for (int j = 0; j < kRegionSize; ++j) {
                std::int16_t& c = x[r * kRegionSize + j];
                c = static_cast<std::int16_t>(((static_cast<std::int64_t>(c) * 65536) + 32768) >>
                                              (n + 16));
            }
            p -= 2 * n;
        }
        quantiserPower[r] = p;
    }

    // Start in the middle of the control's range and move to the finest choice that fits.
    int control = (kControlSteps + 1) / 2;
    int categories[kRegions];
    ApplyControl(categorization, control, categories);
    RegionCode codes[kRegions];
    int total = 0;
    for (int r = 0; r < kRegions; ++r) {
        QuantiseRegion(x + r * kRegionSize, categories[r], quantiserPower[r], &codes[r]);
        total += codes[r].bits;
    }
    auto recode = [&](int r) {
        total -= codes[r].bits;
        QuantiseRegion(x + r * kRegionSize, categories[r], quantiserPower[r], &codes[r]);
        total += codes[r].bits;
    };
    // Moving finer undoes the step below the current control, so control drops before the lookup.
    // The last move may overshoot the budget.
    while (total < budget && control > 0) {
        --control;
        const int r = categorization.order[control];
        --categories[r];
        recode(r);
    }
    // Takes back such an overshoot or coarsens a start that was too large. With a budget of 400,
    // 390 bits at control 8 and 405 at 7, the search returns to 8. At 15 it stops even if the
    // total is still too large.
    while (total > budget && control < kControlSteps) {
        const int r = categorization.order[control];
        ++categories[r];
        ++control;
        recode(r);
    }

    writer.Put(static_cast<std::uint32_t>(control), kControlBits);
    for (int r = 0; r < kRegions; ++r) {
        // Regions in the noise category have a count of 0 and send nothing.
        for (int v = 0; v < codes[r].count; ++v) {
            writer.Put(codes[r].words[v], codes[r].lengths[v]);
        }
    }
    // The decoder rejects a frame if any bit after the last vector is 0.
    writer.Fill();
}
