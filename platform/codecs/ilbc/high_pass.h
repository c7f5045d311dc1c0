// Second-order high-pass filters: the encoder's input filter (90 Hz, section 3.1) and the
// decoder's output filter (65 Hz, section 4.8).
#pragma once

namespace nubrix::ilbc {

class CHighPass {
public:
    CHighPass(const float* zeros, const float* poles) : m_zeros(zeros), m_poles(poles) {}

    void Process(const float* in, int length, float* out);

private:
    const float* m_zeros;
    const float* m_poles;
    float m_in1 = 0.0f;
    float m_in2 = 0.0f;
    float m_out1 = 0.0f;
    float m_out2 = 0.0f;
};

}  // namespace nubrix::ilbc
