// The G.722.1 decoder (7 kHz mode, 16000 Hz): one frame of 60 bytes (24 kbit/s) or
// 80 bytes (32 kbit/s) in, 320 samples out. A frame that fails the bit stream's checks
// repeats the last good frame's spectrum once, then gives silence. Runs on the receive
// thread: no allocation, no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codecs/g7221/g7221_frame.h"

class CG7221Decoder {
public:
    CG7221Decoder() { Reset(); }

    // Back to the state of a new decoder.
    void Reset();

    // Decodes one frame; false, with nothing written, when its size is neither of the two.
    bool Decode(const std::uint8_t* frame, std::size_t bytes,
                std::int16_t output[nubrix::g7221::kFrameSamples]);
    // A frame that never came: concealed like a bad one, without reading or noise.
    void DecodeLost(std::int16_t output[nubrix::g7221::kFrameSamples]);

    // Whether the last frame decoded failed the checks.
    bool WasLastFrameBad() const { return m_bLastFrameBad; }

private:
    // Fills the coefficients and scale from the frame; false for a bad frame.
    bool Parse(const std::uint8_t* frame, int bits, std::int16_t coefficients[], int* scale);
    std::int16_t NextNoise();
    void Conceal(std::int16_t coefficients[], int* scale);
    void Synthesise(std::int16_t coefficients[], int scale, std::int16_t output[]);

    std::int16_t m_history[nubrix::g7221::kFrameSamples / 2];
    std::int16_t m_saved[nubrix::g7221::kCodedCoefficients];
    int m_nSavedScale = 0;
    std::int16_t m_noise[4];
    bool m_bLastFrameBad = false;
};
