// iLBC in its 20 ms mode: 160 samples at 8000 Hz in frames of 38 bytes, one to a packet.
// A peer in the 30 ms mode sends 50-byte frames; those decode to 240 samples.
#include "platform/codecs/ilbc/ilbc.h"
#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

using ilbc::kFrameBytes20Ms;
using ilbc::kFrameBytes30Ms;
using ilbc::kFrameSamples20Ms;

// 38 bytes of 8 bits every 20 ms: 304 bits * 50 frames = 15200 bit/s.
constexpr std::uint32_t kBitRate = 15200;

class IlbcCodec final : public FacadeCodec {
public:
    IlbcCodec() {
        m_frameBytes = kFrameBytes20Ms;
        // The largest frame is given as 50 bytes although Encode writes 38, because Decode also
        // takes a peer's 30 ms frames.
        SetCommonParam(m_param, 8000, 20, 1, kFrameBytes30Ms, kBitRate);
    }

    pj_status_t Parse(const void* pkt, std::size_t size, unsigned* count,
                      pjmedia_frame frames[]) override {
        // A payload of whole 50-byte frames that is no whole number of 38-byte frames.
        const unsigned saved = m_frameBytes;
        // 100 bytes leave 24 over 38 and none over 50, so they are two 30 ms frames. A size both
        // divide, such as 950, stays with 38-byte frames.
        if (size % kFrameBytes20Ms != 0 && size % kFrameBytes30Ms == 0) {
            m_frameBytes = kFrameBytes30Ms;
        }
        // The base class splits by m_frameBytes, so the field is switched for this call only and
        // put back whatever the status. Two Parse calls on one instance must therefore not
        // overlap.
        const pj_status_t status = FacadeCodec::Parse(pkt, size, count, frames);
        m_frameBytes = saved;
        return status;
    }

    pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        const std::size_t samples = input.size / 2;
        // Several frames may come in one call: 640 bytes are 320 samples, giving two frames and 76
        // bytes out. Empty input succeeds with size 0.
        if (samples % kFrameSamples20Ms != 0) {
            return PJMEDIA_CODEC_EPCMFRMINLEN;
        }
        const std::size_t frames = samples / kFrameSamples20Ms;
        if (outSize < frames * kFrameBytes20Ms) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        const auto* in = static_cast<const std::int16_t*>(input.buf);
        auto* out = static_cast<std::uint8_t*>(output->buf);
        for (std::size_t f = 0; f < frames; ++f) {
            m_encoder.Encode(in + f * kFrameSamples20Ms, out + f * kFrameBytes20Ms,
                             kFrameBytes20Ms);
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = frames * kFrameBytes20Ms;
        return PJ_SUCCESS;
    }

    pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        // Exactly one frame per call: 30 bytes count as too short, while 40 or 76 are an invalid
        // length.
        if (input.size != kFrameBytes20Ms && input.size != kFrameBytes30Ms) {
            return input.size < kFrameBytes20Ms ? PJMEDIA_CODEC_EFRMTOOSHORT
                                                : PJMEDIA_CODEC_EFRMINLEN;
        }
        // The room is passed in samples, not bytes; a result of 0 is reported as too little room
        // for the PCM.
        const std::size_t samples =
            m_decoder.Decode(static_cast<const std::uint8_t*>(input.buf), input.size,
                             static_cast<std::int16_t*>(output->buf), outSize / 2);
        if (samples == 0) {
            return PJMEDIA_CODEC_EPCMTOOSHORT;
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = samples * 2;
        return PJ_SUCCESS;
    }

private:
    ilbc::CIlbcEncoder m_encoder;
    ilbc::CIlbcDecoder m_decoder;
};

}  // namespace

std::unique_ptr<FacadeCodec> CreateIlbcCodec() {
    return std::make_unique<IlbcCodec>();
}

}  // namespace nubrix::pjfacade
