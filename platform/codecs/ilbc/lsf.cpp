#include "platform/codecs/ilbc/lsf.h"

#include <cmath>
#include <cstring>

#include "platform/codecs/ilbc/lpc_filters.h"

namespace nubrix::ilbc {
namespace {

constexpr int kHalfOrder = kOrder / 2;
constexpr float kTwoPi = 6.283185307f;
constexpr float kInverseTwoPi = 0.159154943f;

// One section 1 - 2 cos(w) z^-1 + z^-2 of the sum and difference polynomials.
struct CSection {
    float twiceCosine = 0.0f;
    float delayed1 = 0.0f;
    float delayed2 = 0.0f;
    float Step(float x) {
        const float y = x - twiceCosine * delayed1 + delayed2;
        delayed2 = delayed1;
        delayed1 = x;
        return y;
    }
};

float Cascade(CSection* sections, float x) {
    for (int i = 0; i < kHalfOrder; ++i) {
        x = sections[i].Step(x);
    }
    return x;
}

// Value at normalised frequency f (cycles per sample) of the symmetric half polynomial
// whose folded coefficients are c[0..4], by the Chebyshev recursion.
float HalfPolynomial(const float* c, float f) {
    const float x = static_cast<float>(std::cos(static_cast<double>(f * kTwoPi)));
    const float t1 = 2.0f * x + c[0];
    const float t2 = 2.0f * x * t1 - 1.0f + c[1];
    const float t3 = 2.0f * x * t2 - t1 + c[2];
    const float t4 = 2.0f * x * t3 - t2 + c[3];
    return x * t4 - t3 + c[4];
}

}  // namespace

void LsfToLpc(const float* lsfIn, float* a) {
    float f[kOrder];
    for (int i = 0; i < kOrder; ++i) {
        f[i] = lsfIn[i] * kInverseTwoPi;
    }
    // An out-of-band vector is replaced by an evenly spread one (Appendix A.40 only).
    if (f[0] <= 0.0f || f[kOrder - 1] >= 0.5f) {
        if (f[0] <= 0.0f) {
            f[0] = 0.022f;
        }
        if (f[kOrder - 1] >= 0.5f) {
            f[kOrder - 1] = 0.499f;
        }
        const float step = (f[kOrder - 1] - f[0]) / static_cast<float>(kOrder - 1);
        for (int i = 1; i < kOrder; ++i) {
            f[i] = f[i - 1] + step;
        }
    }
    // A(z) = (P(z) + Q(z)) / 2, each a product of five sections on (1 +- z^-1); its
    // coefficients are the impulse response of the two cascades, at a quarter scale.
    CSection sum[kHalfOrder];
    CSection difference[kHalfOrder];
    for (int i = 0; i < kHalfOrder; ++i) {
        sum[i].twiceCosine =
            2 * static_cast<float>(std::cos(static_cast<double>(kTwoPi * f[2 * i])));
        difference[i].twiceCosine =
            2 * static_cast<float>(std::cos(static_cast<double>(kTwoPi * f[2 * i + 1])));
    }
    Cascade(sum, 0.25f);
    Cascade(difference, 0.25f);
    for (int j = 0; j < kOrder; ++j) {
        const float p = Cascade(sum, j == 0 ? 0.25f : 0.0f);
        const float q = Cascade(difference, j == 0 ? -0.25f : 0.0f);
        a[j + 1] = 2 * (p + q);
    }
    a[0] = 1.0f;
}

void LpcToLsf(const float* a, float* lsf) {
    // Folded coefficients of the sum (even roots) and difference (odd roots) polynomials.
    float p[kHalfOrder];
    float q[kHalfOrder];
    for (int i = 0; i < kHalfOrder; ++i) {
        p[i] = -1.0f * (a[i + 1] + a[kOrder - i]);
        q[i] = a[kOrder - i] - a[i + 1];
    }
    float pc[kHalfOrder];
    float qc[kHalfOrder];
    pc[0] = -1.0f - p[0];
    qc[0] = 1.0f - q[0];
    for (int i = 1; i < kHalfOrder; ++i) {
        pc[i] = -pc[i - 1] - p[i];
        qc[i] = qc[i - 1] - q[i];
    }
    pc[kHalfOrder - 1] = pc[kHalfOrder - 1] / 2;
    qc[kHalfOrder - 1] = qc[kHalfOrder - 1] / 2;

    // Roots alternate between the two; each is bracketed on a coarse grid from the
    // previous root, then refined by halving the step (Appendix A.40 gives the steps).
    constexpr float kLarge = 1.0e37f;
    float lastValue[2] = {kLarge, kLarge};
    float f = 0.0f;
    float bracketStart = 0.0f;
    for (int root = 0; root < kOrder; ++root) {
        const float* c = (root & 1) == 0 ? pc : qc;
        float& last = lastValue[root & 1];
        int level = 0;
        while (level < 4) {
            const float value = HalfPolynomial(c, f);
            if (value * last <= 0.0f || f >= 0.5f) {
                if (level == 3) {
                    lsf[root] =
                        std::fabs(value) >= std::fabs(last) ? f - kLsfSearchSteps[level] : f;
                    last = last >= 0.0f ? -kLarge : kLarge;
                    f = bracketStart;
                    level = 4;
                } else {
                    if (level == 0) {
                        bracketStart = f;
                    }
                    ++level;
                    f -= kLsfSearchSteps[level];
                }
            } else {
                last = value;
                f += kLsfSearchSteps[level];
            }
        }
    }
    for (int i = 0; i < kOrder; ++i) {
        lsf[i] = lsf[i] * kTwoPi;
    }
}

void DequantiseLsf(const int* indices, float* lsf) {
    int offset = 0;
    int at = 0;
    for (int s = 0; s < 3; ++s) {
        const int dim = kLsfSplitDims[s];
        for (int j = 0; j < dim; ++j) {
            lsf[at + j] = kLsfCodebook[offset + indices[s] * dim + j];
        }
        at += dim;
        offset += kLsfSplitSizes[s] * dim;
    }
}

void QuantiseLsf(const float* lsf, int* indices, float* quantised) {
    int offset = 0;
    int at = 0;
    for (int s = 0; s < 3; ++s) {
        const int dim = kLsfSplitDims[s];
        float best = 1.0e37f;
        int bestIndex = 0;
        for (int v = 0; v < kLsfSplitSizes[s]; ++v) {
            const float* entry = kLsfCodebook + offset + v * dim;
            float distance = lsf[at] - entry[0];
            distance *= distance;
            for (int j = 1; j < dim; ++j) {
                const float d = lsf[at + j] - entry[j];
                distance += d * d;
            }
            if (distance < best) {
                best = distance;
                bestIndex = v;
            }
        }
        indices[s] = bestIndex;
        std::memcpy(quantised + at, kLsfCodebook + offset + bestIndex * dim, sizeof(float) * dim);
        at += dim;
        offset += kLsfSplitSizes[s] * dim;
    }
}

void StabiliseLsf(float* lsf) {
    // 50 Hz apart at least, inside 0..4000 Hz; two passes (Appendix A.40 gives the rule).
    constexpr float kMinGap = 0.039f;
    constexpr float kHalfShift = 0.0195f;
    constexpr float kLowest = 0.01f;
    constexpr float kHighest = 3.14f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k + 1 < kOrder; ++k) {
            if (lsf[k + 1] - lsf[k] < kMinGap) {
                if (lsf[k + 1] < lsf[k]) {
                    lsf[k + 1] = lsf[k] + kHalfShift;
                    lsf[k] = lsf[k + 1] - kHalfShift;
                } else {
                    lsf[k] -= kHalfShift;
                    lsf[k + 1] += kHalfShift;
                }
            }
            if (lsf[k] < kLowest) {
                lsf[k] = kLowest;
            }
            if (lsf[k] > kHighest) {
                lsf[k] = kHighest;
            }
        }
    }
}

void InterpolateLsf(const float* older, const float* newer, float weight, float* out) {
    const float other = 1.0f - weight;
    for (int i = 0; i < kOrder; ++i) {
        out[i] = weight * older[i] + other * newer[i];
    }
}

void InterpolateFrame(const CModeLayout& layout, float* previous, const float* lsf, float chirp,
                      float* coefficients) {
    float mixed[kOrder];
    float a[kOrder + 1];
    for (int s = 0; s < layout.subBlocks; ++s) {
        const float* older = previous;
        const float* newer = lsf;
        float weight = kLsfWeights20Ms[s < 4 ? s : 3];
        if (layout.lpcSets == 2) {
            weight = kLsfWeights30Ms[s];
            if (s > 0) {
                older = lsf;
                newer = lsf + kOrder;
            }
        }
        InterpolateLsf(older, newer, weight, mixed);
        LsfToLpc(mixed, a);
        float* out = coefficients + s * (kOrder + 1);
        if (chirp == 1.0f) {
            std::memcpy(out, a, sizeof a);
        } else {
            BandwidthExpand(a, chirp, out);
        }
    }
    std::memcpy(previous, lsf + (layout.lpcSets - 1) * kOrder, sizeof(float) * kOrder);
}

}  // namespace nubrix::ilbc
