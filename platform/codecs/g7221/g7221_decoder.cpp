/*
 * Turns a frame's bits into samples in two stages: Parse rebuilds scaled coefficients from the
 * bits, then Synthesise transforms them and overlaps the result with the previous frame. The frame
 * does not state the categories, so Parse derives them from the powers, the bits left and the
 * control, just as the encoder does. When Parse rejects a frame, Conceal replaces its coefficients
 * before synthesis. The overlap history, noise generator and saved spectrum carry over between
 * frames, so frames must be decoded in order, with DecodeLost called for a missing one.
 */
#include "platform/codecs/g7221/g7221_decoder.h"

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

constexpr int kStddevEntries = 64;
// The largest decoder scale; the scale is chosen as large as the powers allow.
constexpr int kMaxScale = 9;

// Parse checks the powers only at its end, so a bad frame can ask for an index outside the table;
// the clamp keeps the read within its 64 entries.
int StddevAt(int index) {
    return t::kRegionStddev[std::clamp(index, 0, kStddevEntries - 1)];
}

// A positive entry is the next node; any other ends the walk and is minus the decoded value. Value
// 0 can be stored as 0 because no branch leads back to the root.
template <std::size_t kNodes>
int DecodeTree(BitReader& reader, const std::int16_t (&tree)[kNodes][2]) {
    int node = 0;
    do {
        node = tree[node][reader.Bit()];
    } while (node > 0);
    return -node;
}

// The largest scale at most 9 for which the scaled deviations sum below about 4096 and
// none exceeds 2048.
int DecoderScale(const int powers[kRegions]) {
    std::int16_t sum = 0;
    int top = powers[0] + kPowerTableOffset;
    for (int r = 0; r < kRegions; ++r) {
        sum = Sat16(sum + StddevAt(powers[r] + kPowerTableOffset));
        top = std::max(top, powers[r] + kPowerTableOffset);
    }
    int steps = 0;
    int s = sum;
    // Two index steps double a deviation, so each halving of the sum takes 2 off top. A sum of 100
    // with top 30 needs four steps (50, 25, 12, 6) and gives scale 5. Ten steps are possible,
    // giving -1, for which InverseMlt doubles its samples.
    while (steps <= kMaxScale && (s >= 8 || top > 28)) {
        s >>= 1;
        top -= 2;
        ++steps;
    }
    return kMaxScale - steps;
}

}  // namespace

void CG7221Decoder::Reset() {
    std::fill(std::begin(m_history), std::end(m_history), 0);
    std::fill(std::begin(m_saved), std::end(m_saved), 0);
    m_nSavedScale = 0;
    // With the seed restored as well, the same frames give the same samples after every reset.
    std::copy(std::begin(t::kRandomSeedInit), std::end(t::kRandomSeedInit), m_noise);
    m_bLastFrameBad = false;
}

// Adds the newest and oldest of the last four words, wrapping at 16 bits, and moves a negative sum
// up by one, so -1 becomes 0.
std::int16_t CG7221Decoder::NextNoise() {
    int w = static_cast<std::int16_t>(static_cast<std::uint16_t>(m_noise[0] + m_noise[3]));
    if (w < 0) {
        ++w;
    }
    m_noise[3] = m_noise[2];
    m_noise[2] = m_noise[1];
    m_noise[1] = m_noise[0];
    m_noise[0] = static_cast<std::int16_t>(w);
    return static_cast<std::int16_t>(w);
}

bool CG7221Decoder::Parse(const std::uint8_t* frame, int bits, std::int16_t y[], int* scale) {
    BitReader reader(frame, bits);
    int powers[kRegions];
    powers[0] = reader.Bits(kRegion0Bits) - 7;
    for (int r = 1; r < kRegions; ++r) {
        powers[r] = powers[r - 1] + DecodeTree(reader, t::kRegionPowerDecoderTree[r]) - 12;
    }
    const int control = reader.Bits(kControlBits);
    // This count must equal the encoder's budget, or Categorize would choose other categories and
    // the vectors would be misread.
    int left = reader.Left();

    const int ds = DecoderScale(powers);
    *scale = ds;
    Categorization categorization;
    Categorize(powers, left, &categorization);
    int categories[kRegions];
    ApplyControl(categorization, control, categories);

    // Sign bits carry over from vector to vector: a nonzero digit whose value rounds to
    // 0 takes none, and the next value uses its bit.
    int signs = 0;
    int mask = 0;
    bool out = false;
    for (int r = 0; r < kRegions; ++r) {
        int category = categories[r];
        std::int16_t* region = y + r * kRegionSize;
        // Adding 2 * ds to the index multiplies the deviation by 2^ds; InverseMlt shifts the
        // samples back down by the same scale.
        const int sd = StddevAt(powers[r] + kPowerTableOffset + 2 * ds);
        if (category < kNoiseCategory) {
            const VectorCodebook& book = kVectorCodebooks[category];
            const int dimension = t::kVectorDimension[category];
            const int base = t::kMaxBin[category] + 1;
            const int vectors = t::kVectorsPerRegion[category];
            int at = 0;
            for (int v = 0; v < vectors && !out; ++v) {
                int node = 0;
                do {
                    if (left <= 0) {
                        out = true;
                        break;
                    }
                    node = book.tree[node][reader.Bit()];
                    --left;
                } while (node > 0);
                if (out) {
                    break;
                }
                int index = -node;
                int digits[5];
                int nonzero = 0;
                // The index holds one digit per coefficient, the first most significant: in base 3
                // with two digits, 5 gives 1 and 2.
                for (int i = dimension - 1; i >= 0; --i) {
                    digits[i] = index % base;
                    index /= base;
                    nonzero += digits[i] != 0 ? 1 : 0;
                }
                if (left < nonzero) {
                    out = true;
                    break;
                }
                if (nonzero > 0) {
                    signs = reader.Bits(nonzero);
                    left -= nonzero;
                    mask = 1 << (nonzero - 1);
                }
                for (int i = 0; i < dimension; ++i) {
                    int value = (sd * t::kCentroid[category][digits[i]]) >> 12;
                    if (value != 0) {
                        if ((signs & mask) == 0) {
                            value = -value;
                        }
                        mask >>= 1;
                    }
                    region[at++] = Sat16(value);
                }
            }
            // Once the bits run out, this region and all later ones become noise. The noise
            // category overwrites the whole region, including vectors already decoded.
            if (out) {
                for (int later = r + 1; later < kRegions; ++later) {
                    categories[later] = kNoiseCategory;
                }
                category = kNoiseCategory;
            }
        }
        if (category >= 5) {
            const int factor = t::kNoiseFillFactor[category - 5];
            const std::int16_t level = MulQ15(static_cast<std::int16_t>(sd), factor);
            for (int half = 0; half < kRegionSize; half += kRegionSize / 2) {
                // Each half draws a word even if it has no zeros to fill, so the generator
                // advances twice per region here whatever the coefficients are. A bit is used up
                // only when a coefficient is filled.
                int w = NextNoise();
                for (int i = half; i < half + kRegionSize / 2; ++i) {
                    if (category == kNoiseCategory || region[i] == 0) {
                        region[i] = (w & 1) != 0 ? level : Neg16(level);
                        w >>= 1;
                    }
                }
            }
        }
    }
    // Running out inside a code word can leave the count at 0, just like a frame that fits
    // exactly. Taking one off makes it -1 and tells the two apart.
    if (out) {
        --left;
    }

    bool bad = false;
    // Bits left over after the last vector must all be 1.
    if (left > 0) {
        for (int i = 0; i < left; ++i) {
            bad = bad || reader.Bit() == 0;
        }
    } else if (left < 0 && control < kControlSteps) {
        // An overrun is accepted only at control 15, where the encoder has no coarser choice left.
        bad = true;
    }
    for (int r = 0; r < kRegions; ++r) {
        bad = bad || powers[r] < kMinPower || powers[r] > kMaxPower;
    }
    return !bad;
}

// Hands over the saved spectrum and clears it, so a second failure in a row gets zeros. All 280
// coded coefficients are overwritten, which removes whatever a rejected frame left in y.
void CG7221Decoder::Conceal(std::int16_t y[], int* scale) {
    std::copy(std::begin(m_saved), std::end(m_saved), y);
    std::fill(std::begin(m_saved), std::end(m_saved), 0);
    *scale = m_nSavedScale;
    m_nSavedScale = 0;
}

// Must run once per frame, concealed or not, because InverseMlt replaces the overlap history that
// the next frame needs.
void CG7221Decoder::Synthesise(std::int16_t y[], int scale, std::int16_t output[]) {
    std::fill(y + kCodedCoefficients, y + kFrameSamples, 0);
    InverseMlt(y, scale, m_history, output);
}

bool CG7221Decoder::Decode(const std::uint8_t* frame, std::size_t bytes,
                           std::int16_t output[kFrameSamples]) {
    if (frame == nullptr || !IsFrameSize(bytes)) {
        return false;
    }
    std::int16_t y[kFrameSamples] = {};
    int scale = 0;
    // A rejected frame still counts as decoded: it is concealed and the result is true. Its parse
    // may already have advanced the noise generator.
    m_bLastFrameBad = !Parse(frame, static_cast<int>(bytes * 8), y, &scale);
    if (m_bLastFrameBad) {
        Conceal(y, &scale);
    } else {
        std::copy(y, y + kCodedCoefficients, m_saved);
        m_nSavedScale = scale;
    }
    Synthesise(y, scale, output);
    return true;
}

// Shares the saved spectrum with Decode, so a loss right after a bad frame already gets zeros.
void CG7221Decoder::DecodeLost(std::int16_t output[kFrameSamples]) {
    std::int16_t y[kFrameSamples] = {};
    int scale = 0;
    Conceal(y, &scale);
    m_bLastFrameBad = true;
    Synthesise(y, scale, output);
}
