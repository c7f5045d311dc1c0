// Decoder thread; no allocation. The details (the lag search around the enhancer's lag,
// the voicing thresholds, the noise lags, the damping, the level below which only noise
// is used) are stated only by Appendix A.14 of the RFC.
#include "platform/codecs/ilbc/concealment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nubrix::ilbc {
namespace {

constexpr int kCorrelationLength = 60;
constexpr float kNoiseOnlyLevel = 30.0f;
constexpr int kDampAfter = 320;  // samples lost in a row

}  // namespace

CConcealment::CConcealment() {
    std::fill(m_residual, m_residual + kMaxBlock, 0.0f);
    std::fill(m_filter, m_filter + kOrder + 1, 0.0f);
    m_filter[0] = 1.0f;
}

void CConcealment::Received(const float* residual, const float* lastFilter, int blockLength) {
    std::memcpy(m_residual, residual, sizeof(float) * blockLength);
    std::memcpy(m_filter, lastFilter, sizeof m_filter);
    m_lostInRow = 0;
    m_lastLost = false;
}

void CConcealment::Correlate(int lag, int blockLength, float* score, float* periodicity) const {
    const int length = std::min(kCorrelationLength, blockLength - lag);
    const float* now = m_residual + blockLength - length;
    float cross = 0.0f;
    float past = 0.0f;
    float present = 0.0f;
    for (int i = 0; i < length; ++i) {
        cross += now[i] * now[i - lag];
        past += now[i - lag] * now[i - lag];
        present += now[i] * now[i];
    }
    if (past > 0.0f) {
        *score = cross * cross / past;
        *periodicity = std::fabs(cross) / (std::sqrt(past) * std::sqrt(present));
    } else {
        *score = 0.0f;
        *periodicity = 0.0f;
    }
}

void CConcealment::Conceal(int pitchLag, int blockLength, float* residual, float* filter) {
    ++m_lostInRow;
    if (!m_lastLost) {
        // Best lag near the enhancer's, and how periodic the last frame was at it.
        pitchLag = std::clamp(pitchLag, 4, blockLength - 4);
        int lag = pitchLag - 3;
        float best = 0.0f;
        Correlate(lag, blockLength, &best, &m_periodicity);
        for (int l = pitchLag - 2; l <= pitchLag + 3; ++l) {
            float score = 0.0f;
            float periodicity = 0.0f;
            Correlate(l, blockLength, &score, &periodicity);
            if (score > best) {
                best = score;
                lag = l;
                m_periodicity = periodicity;
            }
        }
        m_lag = lag;
    }
    // Damped once the loss lasts beyond 40 ms. (Appendix A.14 lists stronger steps for
    // longer losses behind this test, where they can never apply; its behaviour is kept,
    // as peers running the RFC's code conceal so.)
    const float gain = m_lostInRow * blockLength > kDampAfter ? 0.9f : 1.0f;
    const float root = std::sqrt(m_periodicity);
    float pitchShare = 0.0f;
    if (root > 0.7f) {
        pitchShare = 1.0f;
    } else if (root > 0.4f) {
        pitchShare = (root - 0.4f) / (0.7f - 0.4f);
    }
    // A short period is repeated twice over, so that one cycle does not buzz.
    const int repeat = m_lag < 80 ? 2 * m_lag : m_lag;
    float noise[kMaxBlock];
    float energy = 0.0f;
    for (int i = 0; i < blockLength; ++i) {
        m_seed = (m_seed * 69069u + 1u) & 0x7fffffffu;
        const int noiseLag = 50 + static_cast<int>(m_seed % 70u);
        int pick = i - noiseLag;
        noise[i] = pick < 0 ? m_residual[blockLength + pick] : noise[pick];
        pick = i - repeat;
        residual[i] = pick < 0 ? m_residual[blockLength + pick] : residual[pick];
        const float fade = i < 80 ? 1.0f : (i < 160 ? 0.95f : 0.9f);
        const float mixed = pitchShare * residual[i] + (1.0f - pitchShare) * noise[i];
        residual[i] = (i < 80 ? gain : fade * gain) * mixed;
        energy += residual[i] * residual[i];
    }
    if (std::sqrt(energy / static_cast<float>(blockLength)) < kNoiseOnlyLevel) {
        std::memcpy(residual, noise, sizeof(float) * blockLength);
    }
    std::memcpy(filter, m_filter, sizeof m_filter);
    std::memcpy(m_residual, residual, sizeof(float) * blockLength);
    m_lastLost = true;
}

}  // namespace nubrix::ilbc
