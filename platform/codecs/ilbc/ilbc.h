// iLBC (RFC 3951), our own implementation: an encoder of 20 ms frames and a decoder of
// 20 ms and 30 ms frames with the enhancer and the output high-pass on. Pure signal
// processing; an instance holds all its state and allocates nothing per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codecs/ilbc/concealment.h"
#include "platform/codecs/ilbc/enhancer.h"
#include "platform/codecs/ilbc/high_pass.h"
#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

inline constexpr std::size_t kFrameSamples20Ms = 160;
inline constexpr std::size_t kFrameBytes20Ms = 38;
inline constexpr std::size_t kFrameSamples30Ms = 240;
inline constexpr std::size_t kFrameBytes30Ms = 50;

class CIlbcDecoder {
public:
    CIlbcDecoder();

    // Decodes one frame of 38 bytes (20 ms) or 50 bytes (30 ms) into `room` samples at most.
    // A frame whose empty-frame bit is set, or whose start field is invalid, is concealed.
    // Returns the samples written, or 0 for another size or too little room.
    std::size_t Decode(const std::uint8_t* frame, std::size_t bytes, std::int16_t* out,
                       std::size_t room);

    // Conceals one lost frame of the size last decoded (20 ms before any).
    std::size_t Conceal(std::int16_t* out, std::size_t room);

private:
    void Reset(const CModeLayout& layout);
    void Synthesise(const float* residual, const float* filters, bool concealed, std::int16_t* out);

    const CModeLayout* m_pLayout = &kMode20;
    float m_lsf[kOrder];
    float m_previousFilters[kMaxSubBlocks * (kOrder + 1)];
    float m_synthesisMemory[kOrder];
    int m_lastLag = 20;
    bool m_lastConcealed = false;
    CEnhancer m_enhancer;
    CConcealment m_concealment;
    CHighPass m_highPass;
};

class CIlbcEncoder {
public:
    CIlbcEncoder();

    // Encodes 160 samples into one 38-byte frame; returns the bytes written, 0 when `room`
    // is too small.
    std::size_t Encode(const std::int16_t* samples, std::uint8_t* out, std::size_t room);

private:
    float m_lsf[kOrder];           // last unquantised LSF vector
    float m_quantisedLsf[kOrder];  // last quantised LSF vector
    float m_lookBack[kMaxBlock];   // previous input for the LPC window
    float m_analysisMemory[kOrder];
    CHighPass m_highPass;
};

}  // namespace nubrix::ilbc
