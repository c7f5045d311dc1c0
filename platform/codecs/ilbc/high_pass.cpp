#include "platform/codecs/ilbc/high_pass.h"

namespace nubrix::ilbc {

void CHighPass::Process(const float* in, int length, float* out) {
    for (int i = 0; i < length; ++i) {
        const float x = in[i];
        float y = m_zeros[0] * x;
        y += m_zeros[1] * m_in1;
        y += m_zeros[2] * m_in2;
        y -= m_poles[1] * m_out1;
        y -= m_poles[2] * m_out2;
        m_in2 = m_in1;
        m_in1 = x;
        m_out2 = m_out1;
        m_out1 = y;
        out[i] = y;
    }
}

}  // namespace nubrix::ilbc
