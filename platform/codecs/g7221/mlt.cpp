// The fast DCT-IV splits 320 points five times by two into 32 blocks of 10, transforms
// each block with a 10-point matrix and recombines them in five rotation stages. Every
// rounding and saturation is where the bit stream depends on it.
//
// The sums are written so that the compiler can vectorise them. A window or rotation
// output is a sum of two products with a table value (never -32768) as one factor: it
// fits 32 bits, and saturation can act only on its final scaling, which RoundScaled
// does exactly.
#include "platform/codecs/g7221/mlt.h"

#include <utility>

#include "platform/codecs/g7221/fixed_point.h"
#include "platform/codecs/g7221/g7221_tables.h"

namespace nubrix::g7221 {
namespace {

namespace t = tables;

constexpr int kN = 320;
constexpr int kHalf = kN / 2;
constexpr int kSplitStages = 5;
constexpr int kCore = 10;

// Round16(Sat32(p * 2^k)) for a 32-bit p, without 64-bit arithmetic: the clamp bounds
// are where the scaling or the rounding's addition would saturate.
template <int kShift>
inline std::int16_t RoundScaled(std::int32_t p) {
    constexpr std::int32_t kLow = -(std::int32_t{1} << (31 - kShift));
    constexpr std::int32_t kHigh = ((std::int32_t{2147483647} - 32767) >> kShift) - 1;
    const std::int32_t clamped = p < kLow ? kLow : (p > kHigh ? kHigh : p);
    return static_cast<std::int16_t>(
        (static_cast<std::int32_t>(static_cast<std::uint32_t>(clamped) << kShift) + 32768) >> 16);
}

// One rotation stage of span L as four coefficient rows over the lower half's index i:
// out[b + i] from (c, sm) and out[b + L - 1 - i] from (m, sc), each applied to the
// pair (lower[i], upper[i]). Even and odd i differ in their signs.
struct RotationStage {
    std::int16_t c[kHalf];
    std::int16_t sm[kHalf];
    std::int16_t m[kHalf];
    std::int16_t sc[kHalf];
};

template <int kPairs>
constexpr RotationStage MakeStage(const std::int16_t (&pairs)[kPairs][2]) {
    RotationStage stage{};
    for (int i = 0; i < kPairs; ++i) {
        const std::int16_t c = pairs[i][0];
        const std::int16_t m = pairs[i][1];
        if (c == -32768 || m == -32768) {
            throw "a rotation value of -32768 would need the saturating chain";
        }
        const int magnitudes = (c < 0 ? -c : c) + (m < 0 ? -m : m);
        if (32768 * static_cast<std::int64_t>(magnitudes) >= (std::int64_t{1} << 31)) {
            throw "a rotation's two products would not fit 32 bits";
        }
        const bool even = i % 2 == 0;
        stage.c[i] = c;
        stage.sm[i] = static_cast<std::int16_t>(even ? -m : m);
        stage.m[i] = m;
        stage.sc[i] = static_cast<std::int16_t>(even ? c : -c);
    }
    return stage;
}

// Spans 20, 40, 80, 160, 320, in the order the stages run.
constexpr RotationStage kAnalysisStages[kSplitStages] = {
    MakeStage(t::kAnalysisRotation20), MakeStage(t::kAnalysisRotation40),
    MakeStage(t::kAnalysisRotation80), MakeStage(t::kAnalysisRotation160),
    MakeStage(t::kAnalysisRotation320)};
constexpr RotationStage kSynthesisStages[kSplitStages] = {
    MakeStage(t::kSynthesisRotation20), MakeStage(t::kSynthesisRotation40),
    MakeStage(t::kSynthesisRotation80), MakeStage(t::kSynthesisRotation160),
    MakeStage(t::kSynthesisRotation320)};

// The largest sum of magnitudes down one column of a core matrix.
constexpr int ColumnBound(const std::int16_t (&matrix)[kCore][kCore]) {
    int bound = 0;
    for (int k = 0; k < kCore; ++k) {
        int sum = 0;
        for (int i = 0; i < kCore; ++i) {
            sum += matrix[i][k] < 0 ? -matrix[i][k] : matrix[i][k];
        }
        bound = sum > bound ? sum : bound;
    }
    return bound;
}

constexpr int kAnalysisCoreBound = ColumnBound(t::kDctCoreAnalysis);
constexpr int kSynthesisCoreBound = ColumnBound(t::kDctCoreSynthesis);

// A block whose partial sums cannot leave 32 bits is summed plainly: the saturating
// chain would give the same. Others take the chain.
void Core(const std::int16_t* in, const std::int16_t (&matrix)[kCore][kCore], int bound,
          std::int16_t* out) {
    for (int block = 0; block < kN; block += kCore) {
        int peak = 0;
        for (int i = 0; i < kCore; ++i) {
            const int magnitude = in[block + i] < 0 ? -in[block + i] : in[block + i];
            peak = magnitude > peak ? magnitude : peak;
        }
        if (2 * static_cast<std::int64_t>(peak) * bound < (std::int64_t{1} << 31)) {
            std::int32_t acc[kCore] = {};
            for (int i = 0; i < kCore; ++i) {
                const std::int32_t x = in[block + i];
                for (int k = 0; k < kCore; ++k) {
                    acc[k] += x * matrix[i][k];
                }
            }
            for (int k = 0; k < kCore; ++k) {
                out[block + k] = RoundScaled<1>(acc[k]);
            }
            continue;
        }
        for (int k = 0; k < kCore; ++k) {
            std::int32_t acc = 0;
            for (int i = 0; i < kCore; ++i) {
                acc = Mac(acc, in[block + i], matrix[i][k]);
            }
            out[block + k] = Round16(acc);
        }
    }
}

// The encoder's stages round 2p, the decoder's 4p.
template <int kShift>
void Rotate(const std::int16_t* in, int span, const RotationStage& stage, std::int16_t* out) {
    const int half = span / 2;
    for (int b = 0; b < kN; b += span) {
        const std::int16_t* lower = in + b;
        const std::int16_t* upper = in + b + half;
        std::int16_t reversed[kHalf];
        for (int i = 0; i < half; ++i) {
            const std::int32_t x = lower[i];
            const std::int32_t y = upper[i];
            out[b + i] = RoundScaled<kShift>(stage.c[i] * x + stage.sm[i] * y);
            reversed[i] = RoundScaled<kShift>(stage.m[i] * x + stage.sc[i] * y);
        }
        for (int i = 0; i < half; ++i) {
            out[b + span - 1 - i] = reversed[i];
        }
    }
}

// Five rotation stages from span 20 up; the result ends in out.
template <int kShift>
void Recombine(std::int16_t* work, const RotationStage* stages, std::int16_t* out) {
    std::int16_t scratch[kN];
    std::int16_t* from = work;
    for (int s = 0; s < kSplitStages; ++s) {
        const int span = 20 << s;
        std::int16_t* to = s == kSplitStages - 1 ? out : (from == work ? scratch : work);
        Rotate<kShift>(from, span, stages[s], to);
        from = to;
    }
}

void ForwardDct(const std::int16_t* v, std::int16_t* out) {
    std::int16_t a[kN];
    std::int16_t b[kN];
    for (int n = 0; n < kN; ++n) {
        a[n] = Sat16(v[n] + t::kAnalysisBias[n]);
    }
    std::int16_t* from = a;
    std::int16_t* to = b;
    for (int stage = 0; stage < kSplitStages; ++stage) {
        const int span = kN >> stage;
        for (int block = 0; block < kN; block += span) {
            for (int p = 0; p < span / 2; ++p) {
                const int x = from[block + 2 * p];
                const int y = from[block + 2 * p + 1];
                to[block + p] = static_cast<std::int16_t>((x + y) >> 1);
                to[block + span - 1 - p] = static_cast<std::int16_t>((x - y) >> 1);
            }
        }
        std::swap(from, to);
    }
    Core(from, t::kDctCoreAnalysis, kAnalysisCoreBound, to);
    Recombine<1>(to, kAnalysisStages, out);
}

void InverseDct(const std::int16_t* y, std::int16_t* out) {
    std::int16_t a[kN];
    std::int16_t b[kN];
    for (int p = 0; p < kHalf; ++p) {
        const std::int16_t x = y[2 * p];
        const int c = y[2 * p + 1];
        a[p] = static_cast<std::int16_t>((Sat16(x + t::kSynthesisDither[2 * p]) + c) >> 1);
        a[kN - 1 - p] =
            static_cast<std::int16_t>((Sat16(x + t::kSynthesisDither[2 * p + 1]) - c) >> 1);
    }
    std::int16_t* from = a;
    std::int16_t* to = b;
    for (int stage = 1; stage < kSplitStages; ++stage) {
        const int span = kN >> stage;
        for (int block = 0; block < kN; block += span) {
            for (int p = 0; p < span / 2; ++p) {
                const std::int16_t x = from[block + 2 * p];
                const std::int16_t c = from[block + 2 * p + 1];
                to[block + p] = Sat16(x + c);
                to[block + span - 1 - p] = Sat16(x + Neg16(c));
            }
        }
        std::swap(from, to);
    }
    Core(from, t::kDctCoreSynthesis, kSynthesisCoreBound, to);
    std::int16_t rotated[kN];
    Recombine<2>(to, kSynthesisStages, rotated);
    for (int n = 0; n < kN; ++n) {
        out[n] = Sat16(rotated[n] + t::kSynthesisBias[n]);
    }
}

int FloorLog2(int q) {
    int e = -1;
    while (q > 0) {
        q >>= 1;
        ++e;
    }
    return e;
}

// The shift that brings the block's peak into about 14000..28000, one less for a
// block whose mean magnitude is high.
int NormalisationShift(const std::int16_t* v) {
    int peak = 0;
    std::int32_t sum = 0;
    for (int n = 0; n < kN; ++n) {
        const int magnitude = Abs16(v[n]);
        peak = magnitude > peak ? magnitude : peak;
        sum += magnitude;
    }
    int shift = 0;
    if (peak < 14000) {
        const int t = peak < 438 ? peak + 1 : peak;
        const int q = (t * 19174) >> 20;
        shift = q == 0 ? 9 : 8 - FloorLog2(q);
    }
    if (peak < (sum >> 7)) {
        --shift;
    }
    return shift;
}

}  // namespace

int ForwardMlt(const std::int16_t input[320], std::int16_t history[320],
               std::int16_t coefficients[320]) {
    const std::int16_t* w = t::kAnalysisWindow;
    std::int16_t v[kN];
    for (int n = 0; n < kHalf; ++n) {
        v[n] = RoundScaled<1>(w[159 - n] * history[159 - n] + w[160 + n] * history[160 + n]);
        v[kHalf + n] = RoundScaled<1>(w[319 - n] * input[n] - w[n] * input[319 - n]);
    }
    for (int n = 0; n < kN; ++n) {
        history[n] = input[n];
    }
    const int shift = NormalisationShift(v);
    if (shift > 0) {
        for (std::int16_t& x : v) {
            x = Sat16(static_cast<std::int32_t>(x) << shift);
        }
    } else if (shift < 0) {
        for (std::int16_t& x : v) {
            x = static_cast<std::int16_t>(x >> 1);
        }
    }
    ForwardDct(v, coefficients);
    return shift;
}

void InverseMlt(const std::int16_t coefficients[320], int scale, std::int16_t history[160],
                std::int16_t output[320]) {
    std::int16_t z[kN];
    InverseDct(coefficients, z);
    if (scale > 0) {
        for (std::int16_t& x : z) {
            x = static_cast<std::int16_t>(x >> scale);
        }
    } else if (scale < 0) {
        for (std::int16_t& x : z) {
            x = Sat16(2 * static_cast<std::int32_t>(x));
        }
    }
    // Each output is rnd(sat32(4 * sat32(2p))): 2p cannot saturate, so that is 8p.
    const std::int16_t* w = t::kSynthesisWindow;
    for (int n = 0; n < kHalf; ++n) {
        output[n] = RoundScaled<3>(w[n] * z[159 - n] + w[319 - n] * history[n]);
        output[kHalf + n] = RoundScaled<3>(w[160 + n] * z[n] - w[159 - n] * history[159 - n]);
    }
    for (int n = 0; n < kHalf; ++n) {
        history[n] = z[kHalf + n];
    }
}

}  // namespace nubrix::g7221
