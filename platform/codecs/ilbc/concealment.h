// Packet-loss concealment (section 4.5): a lost frame's excitation repeats the last good
// one at its pitch, mixed with noise by how periodic it was, under the last good filter,
// and fades over consecutive losses.
#pragma once

#include <cstdint>

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

class CConcealment {
public:
    CConcealment();

    // A frame was received: keeps its excitation and last sub-block filter.
    void Received(const float* residual, const float* lastFilter, int blockLength);

    // A frame was lost: writes its excitation and the filter to run it through.
    void Conceal(int pitchLag, int blockLength, float* residual, float* filter);

private:
    void Correlate(int lag, int blockLength, float* score, float* periodicity) const;

    float m_residual[kMaxBlock];
    float m_filter[kOrder + 1];
    std::uint32_t m_seed = 777;
    int m_lag = 120;
    float m_periodicity = 0.0f;
    int m_lostInRow = 0;
    bool m_lastLost = false;
};

}  // namespace nubrix::ilbc
