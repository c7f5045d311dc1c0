// Decoder thread; no allocation. Most of the enhancer's detail (the decimated pitch search,
// the quarter-sample refinement, the block positions) is stated only by the code of
// Appendix A.16 of the RFC; it is followed here, so that the output meets the reference.
#include "platform/codecs/ilbc/enhancer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nubrix::ilbc {
namespace {

constexpr int kBlock = CEnhancer::kBlock;
constexpr int kHalfBlock = kBlock / 2;
constexpr int kNeighbours = 3;  // pitch-synchronous blocks on each side
constexpr int kSequences = 2 * kNeighbours + 1;
constexpr int kSlop = 2;  // search around the estimated position
constexpr int kOverhang = 2;
constexpr int kUpsample = 4;
constexpr int kFilterHalf = 3;
constexpr int kFilterLength = 2 * kFilterHalf + 1;
constexpr int kSegmentLength = kBlock + 2 * kFilterHalf;
constexpr float kAlpha = 0.05f;  // energy bound of the change
constexpr float kPi = 3.14159265358979323846f;

// (t . r)^2 / (r . r) when t . r is positive, else 0.
float PositiveCorrelation(const float* target, const float* regressor, int length) {
    float cross = 0.0f;
    float energy = 0.0f;
    for (int i = 0; i < length; ++i) {
        cross += target[i] * regressor[i];
        energy += regressor[i] * regressor[i];
    }
    // A silent regressor has a zero cross product and takes the 0 branch, so its zero energy is
    // not divided by.
    return cross > 0.0f ? cross * cross / energy : 0.0f;
}

int Nearest(const float* values, float wanted, int count) {
    float best = (values[0] - wanted) * (values[0] - wanted);
    int at = 0;
    for (int i = 1; i < count; ++i) {
        float d = values[i] - wanted;
        d = d * d;
        // On a tie the lower index stays.
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return at;
}

// The block whose start is near `estimate` that best matches the block at `centre`, found
// at a quarter-sample resolution and interpolated; returns its refined start.
float Refine(const float* data, int dataLength, int centre, float estimate, float* segment) {
    // Subtracting a half before truncation turns 100.0 into 99 and 100.6 into 100, so the
    // whole-sample candidates are 97 to 101 and 98 to 102.
    const int rounded = static_cast<int>(static_cast<double>(estimate) - 0.5);
    const int first = std::max(rounded - kSlop, 0);
    int last = rounded + kSlop;
    // The last candidate block has to end inside the data; near either edge fewer than five
    // candidates remain.
    if (last + kBlock >= dataLength) {
        last = dataLength - kBlock - 1;
    }
    const int count = last - first + 1;
    float correlation[2 * kSlop + 1] = {};
    for (int i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < kBlock; ++j) {
            sum += data[first + i + j] * data[centre + j];
        }
        correlation[i] = sum;
    }
    // Quarter-sample correlation, with the filters cut to the few values there are.
    const int half = count / 2;
    const int taps = 2 * half + 1;
    float best = 0.0f;
    int bestAt = 0;
    for (int i = half; i < count + half; ++i) {
        for (int phase = 0; phase < kUpsample; ++phase) {
            const float* h = kUpsamplingFilters + phase * kFilterLength + kFilterHalf - half;
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k) {
                const int at = i - k;
                if (at >= 0 && at < count) {
                    sum += correlation[at] * h[k];
                }
            }
            const int position = (i - half) * kUpsample + phase;
            // Position 0 is taken whatever its value, so negative correlations still leave a real
            // candidate as the best.
            if (position == 0 || sum > best) {
                best = sum;
                bestAt = position;
            }
        }
    }
    // The quarter position is split into the next whole sample and a step back from it: bestAt 6
    // gives whole 2 and fraction 2, bestAt 8 gives whole 2 and fraction 0. The step is backward
    // because the filter below runs forward over the samples, while the one above ran backward
    // over the correlations.
    int whole = bestAt / kUpsample;
    if (bestAt > whole * kUpsample) {
        ++whole;
    }
    const int fraction = whole * kUpsample - bestAt;
    const int from = first + whole - kFilterHalf;
    // The window has kFilterHalf extra samples on each side for the filter; positions outside the
    // data count as zero.
    float window[kSegmentLength];
    for (int i = 0; i < kSegmentLength; ++i) {
        const int at = from + i;
        window[i] = at >= 0 && at < dataLength ? data[at] : 0.0f;
    }
    const float* h = kUpsamplingFilters + kFilterLength * fraction;
    for (int i = 0; i < kBlock; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < kFilterLength; ++j) {
            sum += window[i + j] * h[j];
        }
        segment[i] = sum;
    }
    return static_cast<float>(first) + static_cast<float>(bestAt) / static_cast<float>(kUpsample) +
           1.0f;
}

// Mixes the block (sequence kNeighbours) with the weighted others (section 4.6.3 to 4.6.5).
void Smooth(const float* sequences, float* out) {
    // The weights are about 0.15, 0.5, 0.85, 1, 0.85, 0.5 and 0.15, so nearer neighbours count
    // more. The middle one goes unused, as the current block is left out of the surround.
    float weight[kSequences];
    for (int i = 1; i <= kSequences; ++i) {
        weight[i - 1] = 0.5f * (1 - static_cast<float>(std::cos(
                                        static_cast<double>(2 * kPi * i / (2 * kNeighbours + 2)))));
    }
    float surround[kBlock];
    for (int i = 0; i < kBlock; ++i) {
        surround[i] = sequences[i] * weight[0];
    }
    for (int k = 1; k < kSequences; ++k) {
        if (k == kNeighbours) {
            continue;
        }
        const float* s = sequences + k * kBlock;
        for (int i = 0; i < kBlock; ++i) {
            surround[i] += s[i] * weight[k];
        }
    }
    const float* current = sequences + kNeighbours * kBlock;
    float w00 = 0.0f;
    float w10 = 0.0f;
    float w11 = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
        w00 += current[i] * current[i];
        w11 += surround[i] * surround[i];
        w10 += surround[i] * current[i];
    }
    // The floor keeps the division below defined when all neighbours are silent or zero-filled.
    if (std::fabs(w11) < 1.0f) {
        w11 = 1.0f;
    }
    // Brings the surround to the energy of the current block; if the result differs by no more
    // than kAlpha of that energy, it is the output as it stands.
    const float scale = static_cast<float>(std::sqrt(static_cast<double>(w00 / w11)));
    float error = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
        out[i] = scale * surround[i];
        const float e = current[i] - out[i];
        error += e * e;
    }
    if (error > kAlpha * w00) {
        if (w00 < 1) {
            w00 = 1;
        }
        // Otherwise a and b are solved so that the change has exactly kAlpha of the block's energy
        // while the energy itself stays the same. With w00 1000, w11 800 and w10 600 the
        // denominator is 0.44, a about 0.335 and b about 0.774. A denominator near zero means the
        // surround is almost a scaled copy of the block, and the block is then kept unchanged.
        const float denominator = (w11 * w00 - w10 * w10) / (w00 * w00);
        float a = 0.0f;
        float b = 1.0f;
        if (static_cast<double>(denominator) > 0.0001) {
            a = static_cast<float>(
                std::sqrt(static_cast<double>((kAlpha - kAlpha * kAlpha / 4) / denominator)));
            b = -kAlpha / 2 - a * w10 / w00;
            b = b + 1;
        }
        for (int i = 0; i < kBlock; ++i) {
            out[i] = a * surround[i] + b * current[i];
        }
    }
}

}  // namespace

CEnhancer::CEnhancer() {
    std::fill(m_history, m_history + kHistory, 0.0f);
    std::fill(m_period, m_period + kBlocks, 40.0f);
}

void CEnhancer::EstimatePitch(const CModeLayout& layout) {
    // Pitch of each new 80-sample block, on the history decimated by two: the blocks from
    // `first` on, with 120 samples before them for the longest lag.
    const int shift = layout.frameMs == 20 ? 1 : 0;
    // A 20 ms frame starts at 360 and takes 280 samples, a 30 ms frame starts at 280 and takes
    // 360; both end at 640, so the new frame must already be in the history.
    const int first = (5 + shift) * kBlock - 120;
    const int length = layout.blockLength + 120;
    float decimated[(kMaxBlock + 120) / 2];
    for (int m = 0; m < length / 2; ++m) {
        float sum = 0.0f;
        for (int k = 0; k < 7; ++k) {
            // The seven taps span three samples either side of first + 2 * m, so decimation adds
            // no delay; samples past the end count as zero.
            const int at = first + 3 + 2 * m - k;
            const float x = at - first < length ? m_history[at] : 0.0f;
            sum += kDownsampleFilter[k] * x;
        }
        decimated[m] = sum;
    }
    const int blocks = layout.blockLength / kBlock;
    int lag = 0;
    for (int b = 0; b < blocks; ++b) {
        // The 60 decimated samples before the first target cover the longest lag, 59.
        const float* target = decimated + 60 + b * kHalfBlock;
        lag = 10;
        float best = PositiveCorrelation(target, target - lag, kHalfBlock);
        for (int l = 11; l < 60; ++l) {
            const float c = PositiveCorrelation(target, target - l, kHalfBlock);
            if (c > best) {
                best = c;
                lag = l;
            }
        }
        // Lags 10 to 59 were found at half rate, so the stored periods run from 20 to 118 samples.
        m_period[5 + shift + b] = static_cast<float>(lag) * 2;
    }
    m_lastLag = lag;
}

int CEnhancer::BlendConcealment(const float* in, const CModeLayout& layout) {
    // The concealed samples still in the look-ahead are replaced by a mix of themselves and
    // this frame's excitation repeated backward at its pitch.
    const int shift = layout.frameMs == 20 ? 1 : 0;
    // These are the samples before the new frame that earlier calls have not yet output. The
    // shorter length for 20 ms also keeps the correlation inside the frame: the longest lag, 119,
    // plus 40 stays within 160.
    const int length = layout.frameMs == 20 ? 40 : kBlock;
    const int estimate = static_cast<int>(m_period[5 + shift]);
    int lag = estimate - 1;
    float best = PositiveCorrelation(in, in + lag, length);
    for (int l = estimate; l <= estimate + 1; ++l) {
        const float c = PositiveCorrelation(in, in + l, length);
        if (c > best) {
            best = c;
            lag = l;
        }
    }
    // The block just before the new ones gets this lag, so EnhanceBlock steps through the replaced
    // samples with a period measured on received data.
    m_period[5 + shift - 1] = static_cast<float>(lag);

    float prediction[kBlock];
    // The prediction is the frame moved back by one period. With lag 30 and length 40, its last 30
    // samples come from the frame and the first 10 from the concealed tail, which must be read
    // before the mix below overwrites it.
    const int fromFrame = std::min(lag, length);
    for (int i = 0; i < fromFrame; ++i) {
        prediction[length - 1 - i] = in[lag - 1 - i];
    }
    float* concealed = m_history + kHistory - 1 - layout.blockLength;  // newest concealed
    for (int i = 0; i <= length - 1 - lag; ++i) {
        prediction[length - 1 - fromFrame - i] = concealed[-i];
    }
    float newEnergy = 0.0f;
    float oldEnergy = 0.0f;
    for (int i = 0; i < length; ++i) {
        oldEnergy += concealed[-i] * concealed[-i];
        newEnergy += prediction[i] * prediction[i];
    }
    newEnergy = static_cast<float>(std::sqrt(static_cast<double>(newEnergy / length)));
    oldEnergy = static_cast<float>(std::sqrt(static_cast<double>(oldEnergy / length)));
    // The prediction may have at most twice the RMS of the concealed samples: 400 against 100
    // gives limit 0.5. The last ten samples climb from 0.5 to 0.95, so the level is nearly
    // restored where the new frame begins.
    if (newEnergy > 2.0f * oldEnergy && newEnergy > 0.0f) {
        const float limit = 2.0f * oldEnergy / newEnergy;
        for (int i = 0; i < length - 10; ++i) {
            prediction[i] *= limit;
        }
        for (int i = length - 10; i < length; ++i) {
            prediction[i] *= static_cast<float>(i - length + 10) * (1.0f - limit) / 10.0f + limit;
        }
    }
    for (int i = 0; i < length; ++i) {
        // Index 0 is the newest concealed sample and is almost all prediction, joining the new
        // frame; the oldest is almost all itself, joining what was already output. For length 80
        // the own share runs from 1/81 to 80/81.
        const float w = static_cast<float>(i + 1) / static_cast<float>(length + 1);
        concealed[-i] *= w;
        concealed[-i] += (1.0f - w) * prediction[length - 1 - i];
    }
    return lag;
}

void CEnhancer::EnhanceBlock(int centre, float* out) const {
    float sequences[kSequences * kBlock];
    const float centreMiddle = 0.5f * static_cast<float>(centre + centre + kBlock - 1);
    int lagBlock[kSequences];
    float startOf[kSequences];
    lagBlock[kNeighbours] = Nearest(kEnhancerPitchPlaces, centreMiddle, kBlocks);
    startOf[kNeighbours] = static_cast<float>(centre);
    std::memcpy(sequences + kNeighbours * kBlock, m_history + centre, sizeof(float) * kBlock);
    // Walks back one period at a time, each step starting from the refined position of the block
    // before. Every candidate is matched against the centre block, not against its neighbour, so
    // errors of shape do not build up.
    for (int q = kNeighbours - 1; q >= 0; --q) {
        const float period = m_period[lagBlock[q + 1]];
        startOf[q] = startOf[q + 1] - period;
        lagBlock[q] = Nearest(kEnhancerPitchPlaces, startOf[q] + kHalfBlock - period, kBlocks);
        if (startOf[q] - kOverhang >= 0) {
            startOf[q] = Refine(m_history, kHistory, centre, startOf[q], sequences + q * kBlock);
        } else {
            // A neighbour outside the history becomes zeros and adds nothing to the surround.
            std::fill(sequences + q * kBlock, sequences + (q + 1) * kBlock, 0.0f);
        }
    }
    float placesBack[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        // Going forward, the period wanted is that of the block ahead, which is not yet located.
        // Moving each place back by its own period finds it: a place at 400 with period 60 counts
        // as 340, so a middle near 340 selects it and steps 60 ahead.
        placesBack[i] = kEnhancerPitchPlaces[i] - m_period[i];
    }
    for (int q = kNeighbours + 1; q < kSequences; ++q) {
        lagBlock[q] = Nearest(placesBack, startOf[q - 1] + kHalfBlock, kBlocks);
        startOf[q] = startOf[q - 1] + m_period[lagBlock[q]];
        if (startOf[q] + kBlock + kOverhang < kHistory) {
            startOf[q] = Refine(m_history, kHistory, centre, startOf[q], sequences + q * kBlock);
        } else {
            std::fill(sequences + q * kBlock, sequences + (q + 1) * kBlock, 0.0f);
        }
    }
    Smooth(sequences, out);
}

int CEnhancer::Process(const float* in, const CModeLayout& layout, bool afterConcealment,
                       float* out) {
    const int n = layout.blockLength;
    // The order is fixed: history and periods shift first, the pitch search fills the freed period
    // slots, the blend repairs the concealed tail using those periods, and only then are blocks
    // enhanced.
    std::memmove(m_history, m_history + n, sizeof(float) * (kHistory - n));
    std::memcpy(m_history + kHistory - n, in, sizeof(float) * n);
    // One period is dropped for each new block, keeping periods lined up with the shifted samples.
    const int drop = layout.frameMs == 20 ? 2 : 3;
    std::memmove(m_period, m_period + drop, sizeof(float) * (kBlocks - drop));
    EstimatePitch(layout);
    int lag = m_lastLag;
    if (afterConcealment) {
        lag = BlendConcealment(in, layout);
    }
    if (layout.frameMs == 20) {
        for (int b = 0; b < 2; ++b) {
            // The output covers 440 to 599, or 320 to 559 for 30 ms, so it trails the newest
            // sample by 40 or 80. That gap gives the forward neighbours some samples to draw on.
            EnhanceBlock((5 + b) * kBlock + 40, out + b * kBlock);
        }
    } else {
        for (int b = 0; b < 3; ++b) {
            EnhanceBlock((4 + b) * kBlock, out + b * kBlock);
        }
    }
    return lag * 2;
}

}  // namespace nubrix::ilbc
