// The fast DCT-IV splits 320 points five times by two into 32 blocks of 10, transforms
// each block with a 10-point matrix and recombines them in five rotation stages. Every
// rounding and saturation is where the bit stream depends on it.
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

using Rotation = const std::int16_t (*)[2];

// Spans 20, 40, 80, 160, 320, in the order the stages run.
constexpr Rotation kAnalysisRotations[kSplitStages] = {
    t::kAnalysisRotation20, t::kAnalysisRotation40, t::kAnalysisRotation80, t::kAnalysisRotation160,
    t::kAnalysisRotation320};
constexpr Rotation kSynthesisRotations[kSplitStages] = {
    t::kSynthesisRotation20, t::kSynthesisRotation40, t::kSynthesisRotation80,
    t::kSynthesisRotation160, t::kSynthesisRotation320};

void Core(const std::int16_t* in, const std::int16_t (*matrix)[kCore], std::int16_t* out) {
    for (int block = 0; block < kN; block += kCore) {
        for (int k = 0; k < kCore; ++k) {
            std::int32_t acc = 0;
            for (int i = 0; i < kCore; ++i) {
                acc = Mac(acc, in[block + i], matrix[i][k]);
            }
            out[block + k] = Round16(acc);
        }
    }
}

// One recombination stage of span L; the decoder's stages double before rounding.
template <bool kDouble>
void Rotate(const std::int16_t* in, int span, Rotation rotation, std::int16_t* out) {
    auto finish = [](std::int32_t acc) {
        return Round16(kDouble ? Sat32(2 * static_cast<std::int64_t>(acc)) : acc);
    };
    const int half = span / 2;
    for (int b = 0; b < kN; b += span) {
        for (int p = 0; p < span / 4; ++p) {
            const int i0 = 2 * p;
            const int i1 = 2 * p + 1;
            const std::int16_t le = in[b + 2 * p];
            const std::int16_t lo = in[b + 2 * p + 1];
            const std::int16_t he = in[b + half + 2 * p];
            const std::int16_t ho = in[b + half + 2 * p + 1];
            const std::int16_t c0 = rotation[i0][0];
            const std::int16_t m0 = rotation[i0][1];
            const std::int16_t c1 = rotation[i1][0];
            const std::int16_t m1 = rotation[i1][1];
            out[b + 2 * p] = finish(Mac(Mac(0, c0, le), Neg16(m0), he));
            out[b + span - 1 - 2 * p] = finish(Mac(Mac(0, m0, le), c0, he));
            out[b + 2 * p + 1] = finish(Mac(Mac(0, c1, lo), m1, ho));
            out[b + span - 2 - 2 * p] = finish(Mac(Mac(0, m1, lo), Neg16(c1), ho));
        }
    }
}

// Five rotation stages from span 20 up; the result ends in out.
template <bool kDouble>
void Recombine(std::int16_t* work, const Rotation* rotations, std::int16_t* out) {
    std::int16_t scratch[kN];
    std::int16_t* from = work;
    for (int stage = 0; stage < kSplitStages; ++stage) {
        const int span = 20 << stage;
        std::int16_t* to = stage == kSplitStages - 1 ? out : (from == work ? scratch : work);
        Rotate<kDouble>(from, span, rotations[stage], to);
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
    Core(from, t::kDctCoreAnalysis, to);
    Recombine<false>(to, kAnalysisRotations, out);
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
    Core(from, t::kDctCoreSynthesis, to);
    std::int16_t rotated[kN];
    Recombine<true>(to, kSynthesisRotations, rotated);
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
        v[n] = Round16(Mac(Mac(0, w[159 - n], history[159 - n]), w[160 + n], history[160 + n]));
        v[kHalf + n] = Round16(Mac(Mac(0, w[319 - n], input[n]), Neg16(w[n]), input[319 - n]));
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
    const std::int16_t* w = t::kSynthesisWindow;
    auto finish = [](std::int32_t acc) {
        return Round16(Sat32(4 * static_cast<std::int64_t>(acc)));
    };
    for (int n = 0; n < kHalf; ++n) {
        output[n] = finish(Mac(Mac(0, w[n], z[159 - n]), w[319 - n], history[n]));
        output[kHalf + n] =
            finish(Mac(Mac(0, w[160 + n], z[n]), Neg16(w[159 - n]), history[159 - n]));
    }
    for (int n = 0; n < kHalf; ++n) {
        history[n] = z[kHalf + n];
    }
}

}  // namespace nubrix::g7221
