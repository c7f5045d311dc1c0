// The G.722.1 decoder on arbitrary frames: the input is a run of 60- and 80-byte frames,
// each size chosen by a leading byte, so that one decoder state meets good, bad and
// lost frames in any order.
#include <cstddef>
#include <cstdint>

#include "platform/codecs/g7221/g7221_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CG7221Decoder decoder;
    std::int16_t output[nubrix::g7221::kFrameSamples];
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t choice = data[at++];
        if (choice % 16 == 15) {
            decoder.DecodeLost(output);
            continue;
        }
        const std::size_t bytes =
            choice % 2 == 0 ? nubrix::g7221::kFrameBytes24k : nubrix::g7221::kFrameBytes32k;
        if (size - at < bytes) {
            break;
        }
        decoder.Decode(data + at, bytes, output);
        at += bytes;
    }
    return 0;
}
