// G.722 at 64 kbit/s: 16000 Hz sampling, two samples per byte (the payload's RTP clock
// is 8000 Hz by the RTP convention), 10 ms codec frames of 80 bytes, two to a packet.
#include <cstdint>

// spandsp's headers expect the fixed-width types, and telephony.h, in front of them.
#include <spandsp/telephony.h>

#include <spandsp/g722.h>

#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

constexpr unsigned kFrameBytes = 80;
constexpr int kBitRate = 64000;

class G722Codec final : public FacadeCodec {
public:
    struct EncoderDeleter {
        void operator()(g722_encode_state_t* s) const { g722_encode_free(s); }
    };
    struct DecoderDeleter {
        void operator()(g722_decode_state_t* s) const { g722_decode_free(s); }
    };

    G722Codec()
        : m_pEncoder(g722_encode_init(nullptr, kBitRate, 0)),
          m_pDecoder(g722_decode_init(nullptr, kBitRate, 0)) {
        m_frameBytes = kFrameBytes;
        SetCommonParam(m_param, 16000, 10, 2, kFrameBytes, kBitRate);
        m_param.info.rtp_clock_rate = 8000;
    }

    bool IsReady() const { return m_pEncoder && m_pDecoder; }

    pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        const std::size_t samples = input.size / 2;
        if (samples % 2 != 0) {
            return PJMEDIA_CODEC_EPCMFRMINLEN;
        }
        if (outSize < samples / 2) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        // Frames come from the codec's own aligned buffers.
        const int written =
            g722_encode(m_pEncoder.get(), static_cast<std::uint8_t*>(output->buf),
                        static_cast<const std::int16_t*>(input.buf), static_cast<int>(samples));
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = static_cast<std::size_t>(written);
        return PJ_SUCCESS;
    }

    pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        if (outSize < input.size * 4) {
            return PJMEDIA_CODEC_EPCMTOOSHORT;
        }
        const int samples =
            g722_decode(m_pDecoder.get(), static_cast<std::int16_t*>(output->buf),
                        static_cast<const std::uint8_t*>(input.buf), static_cast<int>(input.size));
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = static_cast<std::size_t>(samples) * 2;
        return PJ_SUCCESS;
    }

private:
    std::unique_ptr<g722_encode_state_t, EncoderDeleter> m_pEncoder;
    std::unique_ptr<g722_decode_state_t, DecoderDeleter> m_pDecoder;
};

}  // namespace

std::unique_ptr<FacadeCodec> CreateG722Codec() {
    auto codec = std::make_unique<G722Codec>();
    if (!codec->IsReady()) {
        return nullptr;
    }
    return codec;
}

}  // namespace nubrix::pjfacade
