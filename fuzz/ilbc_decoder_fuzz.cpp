// Arbitrary frames through our iLBC decoder: the first byte picks the frame size (38 or
// 50 bytes) and which frames are concealed instead of decoded; the rest is the frames.
// The decoder must read and write only inside its buffers and write only whole frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/codecs/ilbc/ilbc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t control = data[0];
    ++data;
    --size;
    nubrix::ilbc::CIlbcDecoder decoder;
    std::int16_t out[nubrix::ilbc::kFrameSamples30Ms + 1];
    unsigned frame = 0;
    while (size > 0) {
        // Bit 0 picks 50-byte frames; bits 1..7 mark the frames to conceal, in turn.
        const std::size_t bytes = (control & 1) != 0 && (frame % 3) != 2
                                      ? nubrix::ilbc::kFrameBytes30Ms
                                      : nubrix::ilbc::kFrameBytes20Ms;
        const bool lose = ((control >> (1 + frame % 7)) & 1) != 0 && frame % 2 == 0;
        std::size_t written = 0;
        out[nubrix::ilbc::kFrameSamples30Ms] = 0x5A5A;
        if (lose) {
            written = decoder.Conceal(out, nubrix::ilbc::kFrameSamples30Ms);
        } else {
            if (size < bytes) {
                break;
            }
            written = decoder.Decode(data, bytes, out, nubrix::ilbc::kFrameSamples30Ms);
            data += bytes;
            size -= bytes;
        }
        if ((written != nubrix::ilbc::kFrameSamples20Ms &&
             written != nubrix::ilbc::kFrameSamples30Ms) ||
            out[nubrix::ilbc::kFrameSamples30Ms] != 0x5A5A) {
            std::abort();
        }
        ++frame;
    }
    return 0;
}
