// PCMU and PCMA: one byte per sample at 8000 Hz, 10 ms codec frames, two to a 20 ms packet.
#include <cstdint>
#include <cstring>

// spandsp's headers expect the fixed-width types, telephony.h and bit_operations.h in
// front of them.
#include <spandsp/telephony.h>

#include <spandsp/bit_operations.h>

#include <spandsp/g711.h>

#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

// 8000 samples a second for 10 ms make 80. At one byte per sample this is also the frame's size in
// bytes, and 64000 bit/s follows.
constexpr unsigned kFrameSamples = 80;

// Each sample is converted by itself and no signal history is kept, so Encode and Decode take any
// number of samples, not just whole frames.
class G711Codec final : public FacadeCodec {
public:
    explicit G711Codec(bool aLaw) : m_bALaw(aLaw) {
        m_frameBytes = kFrameSamples;
        SetCommonParam(m_param, 8000, 10, 2, kFrameSamples, 64000);
    }

    pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        const std::size_t samples = input.size / 2;
        // One byte leaves for each sample: 320 bytes of PCM are 160 samples and need an outSize of
        // at least 160.
        if (outSize < samples) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        const auto* in = static_cast<const std::uint8_t*>(input.buf);
        auto* out = static_cast<std::uint8_t*>(output->buf);
        for (std::size_t i = 0; i < samples; ++i) {
            std::int16_t sample;
            // Copying the bytes lets the PCM buffer have any alignment; samples are in the
            // machine's byte order.
            std::memcpy(&sample, in + 2 * i, sizeof sample);
            out[i] = m_bALaw ? linear_to_alaw(sample) : linear_to_ulaw(sample);
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = samples;
        return PJ_SUCCESS;
    }

    pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        // Each payload byte grows to a 16-bit sample, so 80 bytes need room for 160.
        if (outSize < input.size * 2) {
            return PJMEDIA_CODEC_EPCMTOOSHORT;
        }
        const auto* in = static_cast<const std::uint8_t*>(input.buf);
        auto* out = static_cast<std::uint8_t*>(output->buf);
        for (std::size_t i = 0; i < input.size; ++i) {
            const std::int16_t sample = m_bALaw ? alaw_to_linear(in[i]) : ulaw_to_linear(in[i]);
            std::memcpy(out + 2 * i, &sample, sizeof sample);
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = input.size * 2;
        return PJ_SUCCESS;
    }

private:
    // True selects A-law (PCMA), false mu-law (PCMU), for both directions.
    bool m_bALaw;
};

}  // namespace

// No library state has to be created, so there is no readiness check as in the other factories.
std::unique_ptr<FacadeCodec> CreateG711Codec(bool aLaw) {
    return std::make_unique<G711Codec>(aLaw);
}

}  // namespace nubrix::pjfacade
