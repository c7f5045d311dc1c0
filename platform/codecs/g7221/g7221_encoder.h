// The G.722.1 encoder (7 kHz mode, 16000 Hz): 320 samples in, one frame of 60 bytes
// (24 kbit/s) or 80 bytes (32 kbit/s) out, the bits most significant first. Runs on
// the transmit thread: no allocation, no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codecs/g7221/g7221_frame.h"

class CG7221Encoder {
public:
    // 24000 or 32000 bit/s; any other rate encodes at 24000.
    explicit CG7221Encoder(int bitRate = 24000);

    // Back to the state of a new encoder.
    void Reset();

    std::size_t GetFrameBytes() const { return static_cast<std::size_t>(m_nFrameBits / 8); }

    // Encodes one frame into GetFrameBytes() bytes.
    void Encode(const std::int16_t input[nubrix::g7221::kFrameSamples], std::uint8_t* frame);

private:
    int m_nFrameBits;
    std::int16_t m_history[nubrix::g7221::kFrameSamples];
};
