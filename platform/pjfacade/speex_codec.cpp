// Speex through the facade: narrowband (8000 Hz), wideband (16000 Hz) or ultra-wideband
// (32000 Hz), 20 ms frames, the payload as libspeex writes it, one frame to a packet.
#include <speex/speex.h>

#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

// pjmedia's Speex defaults.
constexpr int kQuality = 8;
// A higher value makes the encoder search longer and costs more processor time per frame.
constexpr int kComplexity = 2;
// libspeex's own bit buffer; a longer payload would make it grow.
constexpr std::size_t kMaxPayloadBytes = 2000;

// Other rates give null, which must be caught before the constructor, since libspeex reads the
// mode when it creates a state.
const SpeexMode* ModeFor(unsigned clockRate) {
    switch (clockRate) {
        case 8000:
            return speex_lib_get_mode(SPEEX_MODEID_NB);
        case 16000:
            return speex_lib_get_mode(SPEEX_MODEID_WB);
        case 32000:
            return speex_lib_get_mode(SPEEX_MODEID_UWB);
        default:
            return nullptr;
    }
}

// Each direction has its own libspeex state and bit buffer. m_frameBytes stays 0 because a Speex
// payload varies in length, so the inherited Parse returns the whole payload as one frame.
class SpeexCodec final : public FacadeCodec {
public:
    struct EncoderDeleter {
        // libspeex hands out its states as void pointers, so the deleter type is what tells an
        // encoder from a decoder.
        void operator()(void* s) const { speex_encoder_destroy(s); }
    };
    struct DecoderDeleter {
        void operator()(void* s) const { speex_decoder_destroy(s); }
    };

    SpeexCodec(const SpeexMode* mode, unsigned clockRate)
        : m_pEncoder(speex_encoder_init(mode)), m_pDecoder(speex_decoder_init(mode)) {
        // Both buffers are set up before the readiness test, because the destructor destroys them
        // even when a state is missing.
        speex_bits_init(&m_encoderBits);
        speex_bits_init(&m_decoderBits);
        // The bit rate of 0 stands only until the encoder has been asked for its own.
        SetCommonParam(m_param, clockRate, 20, 1, kMaxPayloadBytes, 0);
        if (!IsReady()) {
            return;
        }
        int rate = static_cast<int>(clockRate);
        int quality = kQuality;
        int complexity = kComplexity;
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_SAMPLING_RATE, &rate);
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_QUALITY, &quality);
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_COMPLEXITY, &complexity);
        speex_decoder_ctl(m_pDecoder.get(), SPEEX_SET_SAMPLING_RATE, &rate);
        // 20 ms come to 160 samples at 8000 Hz, 320 at 16000 and 640 at 32000.
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_GET_FRAME_SIZE, &m_nFrameSamples);
        // Asked after the quality was set, since quality decides the bit rate. The variable rate
        // is reused for the answer.
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_GET_BITRATE, &rate);
        m_param.info.avg_bps = static_cast<std::uint32_t>(rate);
        // Hands the defaults from SetCommonParam to libspeex, so record and codec agree from the
        // start.
        ApplySettings();
    }

    ~SpeexCodec() override {
        // The encoder and decoder states are freed afterwards by their own members.
        speex_bits_destroy(&m_encoderBits);
        speex_bits_destroy(&m_decoderBits);
    }

    bool IsReady() const { return m_pEncoder && m_pDecoder; }

    pj_status_t Modify(const pjmedia_codec_param& param) override {
        // Must come first, because ApplySettings reads the stored record and not the argument.
        FacadeCodec::Modify(param);
        ApplySettings();
        return PJ_SUCCESS;
    }

    pj_status_t Parse(const void* pkt, std::size_t size, unsigned* count,
                      pjmedia_frame frames[]) override {
        // Keeps a long payload from making the bit buffer allocate on an audio thread; exactly
        // 2000 bytes still pass.
        if (size > kMaxPayloadBytes) {
            return PJMEDIA_CODEC_EFRMINLEN;
        }
        return FacadeCodec::Parse(pkt, size, count, frames);
    }

    pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        const std::size_t samples = input.size / 2;
        const auto frameSamples = static_cast<std::size_t>(m_nFrameSamples);
        // At 8000 Hz, 640 bytes are 320 samples, so 2 frames. The factory gives out only ready
        // instances, so frameSamples was set by libspeex and the remainder does not divide by 0.
        if (samples == 0 || samples % frameSamples != 0) {
            return PJMEDIA_CODEC_EPCMFRMINLEN;
        }
        // Without this, the bits of the previous call would be sent again in front of the new
        // ones.
        speex_bits_reset(&m_encoderBits);
        // Frames come from the codec's own aligned buffers.
        auto* in = static_cast<spx_int16_t*>(const_cast<void*>(input.buf));
        // Frames are appended to one bit stream, so together they form a single payload.
        for (std::size_t f = 0; f < samples / frameSamples; ++f) {
            speex_encode_int(m_pEncoder.get(), in + f * frameSamples, &m_encoderBits);
        }
        // Checked before writing, because speex_bits_write would cut the payload to fit. The
        // encoder's state has already moved on when this refuses.
        if (static_cast<unsigned>(speex_bits_nbytes(&m_encoderBits)) > outSize) {
            return PJMEDIA_CODEC_EFRMTOOSHORT;
        }
        const int written = speex_bits_write(&m_encoderBits, static_cast<char*>(output->buf),
                                             static_cast<int>(outSize));
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = static_cast<std::size_t>(written);
        return PJ_SUCCESS;
    }

    pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                       pjmedia_frame* output) override {
        // Repeats the limit of Parse, since a frame can reach Decode without having passed through
        // it.
        if (input.size == 0 || input.size > kMaxPayloadBytes) {
            return PJMEDIA_CODEC_EFRMINLEN;
        }
        // One frame is decoded per call: at 16000 Hz that is 320 samples, or 640 bytes.
        if (outSize < static_cast<unsigned>(m_nFrameSamples) * 2) {
            return PJMEDIA_CODEC_EPCMTOOSHORT;
        }
        // Replaces the buffer's contents, so bits left over from the last payload are dropped.
        speex_bits_read_from(&m_decoderBits, static_cast<const char*>(input.buf),
                             static_cast<int>(input.size));
        // 0 decoded, -1 end of stream, -2 corrupt stream.
        if (speex_decode_int(m_pDecoder.get(), &m_decoderBits,
                             static_cast<spx_int16_t*>(output->buf)) != 0) {
            return PJMEDIA_CODEC_EFRMINLEN;
        }
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = static_cast<std::size_t>(m_nFrameSamples) * 2;
        return PJ_SUCCESS;
    }

private:
    // Needs both states to exist. The settings are bit-fields, whose address can't be taken, so
    // they are copied into ints for libspeex. Voice activity detection belongs to the encoder,
    // enhancement to the decoder.
    void ApplySettings() {
        int vad = m_param.setting.vad ? 1 : 0;
        int enhancement = m_param.setting.penh ? 1 : 0;
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_VAD, &vad);
        speex_decoder_ctl(m_pDecoder.get(), SPEEX_SET_ENH, &enhancement);
    }

    std::unique_ptr<void, EncoderDeleter> m_pEncoder;
    std::unique_ptr<void, DecoderDeleter> m_pDecoder;
    SpeexBits m_encoderBits{};
    SpeexBits m_decoderBits{};
    // Samples in one frame, the same for both directions; 0 until the encoder has reported it.
    int m_nFrameSamples = 0;
};

}  // namespace

std::unique_ptr<FacadeCodec> CreateSpeexCodec(unsigned clockRate) {
    const SpeexMode* mode = ModeFor(clockRate);
    if (mode == nullptr) {
        return nullptr;
    }
    auto codec = std::make_unique<SpeexCodec>(mode, clockRate);
    // A half-built codec ends here, and its destructor frees what was created.
    if (!codec->IsReady()) {
        return nullptr;
    }
    return codec;
}

}  // namespace nubrix::pjfacade
