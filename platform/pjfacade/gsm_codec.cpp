// GSM 06.10 full rate: 160 samples at 8000 Hz in frames of 33 bytes, one to a packet.
#include <cstring>

#include <gsm.h>

#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

// 20 ms at 8000 Hz.
constexpr unsigned kFrameSamples = 160;
constexpr unsigned kFrameBytes = 33;

// Encoder and decoder each have their own libgsm state, because GSM predicts from earlier frames
// and one state would mix the two signals. Both directions use m_frame as scratch space, so Encode
// and Decode must not run at the same time on one instance.
class GsmCodec final : public FacadeCodec {
public:
    struct GsmDeleter {
        void operator()(gsm_state* s) const { gsm_destroy(s); }
    };

    GsmCodec() : m_pEncoder(gsm_create()), m_pDecoder(gsm_create()) {
        m_frameBytes = kFrameBytes;
        // 33 bytes are 264 bits; at 50 frames a second that makes 13200 bit/s.
        SetCommonParam(m_param, 8000, 20, 1, kFrameBytes, 13200);
    }

    // gsm_create gives null when it gets no memory; Encode and Decode rely on this having been
    // checked.
    bool IsReady() const { return m_pEncoder && m_pDecoder; }

    pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        const std::size_t samples = input.size / 2;
        // Only whole frames pass: 640 bytes are 320 samples, hence 2 frames and 66 payload bytes.
        // Empty input passes too and yields an empty payload.
        if (samples % kFrameSamples != 0) {
            return PJMEDIA_CODEC_EPCMFRMINLEN;
        }
        const std::size_t frames = samples / kFrameSamples;
        if (outSize < frames * kFrameBytes) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        const auto* in = static_cast<const std::uint8_t*>(input.buf);
        auto* out = static_cast<gsm_byte*>(output->buf);
        for (std::size_t f = 0; f < frames; ++f) {
            // libgsm takes a writable frame.
            std::memcpy(m_frame, in + f * kFrameSamples * 2, sizeof m_frame);
            gsm_encode(m_pEncoder.get(), m_frame, out + f * kFrameBytes);
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = frames * kFrameBytes;
        return PJ_SUCCESS;
    }

    pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        // Longer input is accepted but only its first 33 bytes are decoded; Parse has already cut
        // payloads into single frames.
        if (input.size < kFrameBytes) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        if (outSize < kFrameSamples * 2) {
            return PJMEDIA_CODEC_EPCMTOOSHORT;
        }
        gsm_byte frame[kFrameBytes];
        // gsm_decode takes a writable frame, so it works on a copy and the payload stays as it
        // was.
        std::memcpy(frame, input.buf, kFrameBytes);
        // libgsm refuses a frame without its signature nibble.
        if (gsm_decode(m_pDecoder.get(), frame, m_frame) != 0) {
            return PJMEDIA_CODEC_EFRMINLEN;
        }
        // Decoding goes through m_frame, so a refused frame leaves the output untouched and the
        // output buffer needs no alignment.
        std::memcpy(output->buf, m_frame, sizeof m_frame);
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = sizeof m_frame;
        return PJ_SUCCESS;
    }

private:
    std::unique_ptr<gsm_state, GsmDeleter> m_pEncoder;
    std::unique_ptr<gsm_state, GsmDeleter> m_pDecoder;
    gsm_signal m_frame[kFrameSamples] = {};
};

}  // namespace

std::unique_ptr<FacadeCodec> CreateGsmCodec() {
    auto codec = std::make_unique<GsmCodec>();
    // If just one state was created, destroying the codec frees it.
    if (!codec->IsReady()) {
        return nullptr;
    }
    return codec;
}

}  // namespace nubrix::pjfacade
