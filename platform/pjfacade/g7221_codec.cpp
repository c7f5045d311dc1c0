// G.722.1 (7 kHz mode) at 16000 Hz: 20 ms frames, one to a packet, sent at 24 kbit/s
// (60 bytes); frames of 32 kbit/s (80 bytes) are decoded too, told apart by their size.
// The codec runs a level shift of one bit, as pjmedia's does: the encoder takes each
// sample halved and the decoder doubles its output, saturating instead of wrapping.
#include <algorithm>
#include <cstring>

#include "platform/codecs/g7221/g7221_decoder.h"
#include "platform/codecs/g7221/g7221_encoder.h"
#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

using g7221::kFrameBytes24k;
using g7221::kFrameBytes32k;
using g7221::kFrameSamples;

constexpr int kBitRate = 24000;

class G7221Codec final : public FacadeCodec {
public:
    G7221Codec() : m_encoder(kBitRate) {
        SetCommonParam(m_param, 16000, 20, 1, kFrameBytes32k, kBitRate);
    }

    // Whole frames of one size; a size both divide (240 bytes and its multiples) is
    // taken as frames of the rate this codec sends.
    pj_status_t Parse(const void* pkt, std::size_t size, unsigned* count,
                      pjmedia_frame frames[]) override {
        if (pkt == nullptr || size == 0) {
            return PJ_EINVAL;
        }
        const std::size_t frameBytes = size % kFrameBytes24k == 0   ? kFrameBytes24k
                                       : size % kFrameBytes32k == 0 ? kFrameBytes32k
                                                                    : 0;
        if (frameBytes == 0) {
            return PJMEDIA_CODEC_EFRMINLEN;
        }
        auto* next = static_cast<std::uint8_t*>(const_cast<void*>(pkt));
        const unsigned found =
            static_cast<unsigned>(std::min<std::size_t>(size / frameBytes, *count));
        for (unsigned i = 0; i < found; ++i) {
            frames[i] =
                pjmedia_frame{PJMEDIA_FRAME_TYPE_AUDIO, next + i * frameBytes, frameBytes, {}};
        }
        *count = found;
        return PJ_SUCCESS;
    }

    pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        const std::size_t samples = input.size / 2;
        if (input.size % 2 != 0 || samples % kFrameSamples != 0) {
            return PJMEDIA_CODEC_EPCMFRMINLEN;
        }
        const std::size_t frames = samples / kFrameSamples;
        if (outSize < frames * kFrameBytes24k) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        const auto* in = static_cast<const std::uint8_t*>(input.buf);
        auto* out = static_cast<std::uint8_t*>(output->buf);
        for (std::size_t f = 0; f < frames; ++f) {
            std::memcpy(m_encodeFrame, in + f * sizeof m_encodeFrame, sizeof m_encodeFrame);
            for (std::int16_t& sample : m_encodeFrame) {
                sample = static_cast<std::int16_t>(sample / 2);
            }
            m_encoder.Encode(m_encodeFrame, out + f * kFrameBytes24k);
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = frames * kFrameBytes24k;
        return PJ_SUCCESS;
    }

    pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        if (!g7221::IsFrameSize(input.size)) {
            return PJMEDIA_CODEC_EFRMINLEN;
        }
        if (outSize < sizeof m_decodeFrame) {
            return PJMEDIA_CODEC_EPCMTOOSHORT;
        }
        m_decoder.Decode(static_cast<const std::uint8_t*>(input.buf), input.size, m_decodeFrame);
        for (std::int16_t& sample : m_decodeFrame) {
            sample = static_cast<std::int16_t>(std::clamp(2 * sample, -32768, 32767));
        }
        std::memcpy(output->buf, m_decodeFrame, sizeof m_decodeFrame);
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = sizeof m_decodeFrame;
        return PJ_SUCCESS;
    }

private:
    CG7221Encoder m_encoder;
    CG7221Decoder m_decoder;
    // One of each: encoding and decoding may run on two threads.
    std::int16_t m_encodeFrame[kFrameSamples] = {};
    std::int16_t m_decodeFrame[kFrameSamples] = {};
};

}  // namespace

std::unique_ptr<FacadeCodec> CreateG7221Codec() {
    return std::make_unique<G7221Codec>();
}

}  // namespace nubrix::pjfacade
