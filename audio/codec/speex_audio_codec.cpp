// Encode and CancelEcho run on the transmit thread, Decode on the receive thread;
// FeedPlaybackReference reaches a transmit codec from the receive thread.
#include "audio/codec/speex_audio_codec.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>

#include "audio/codec/audio_codec_channel.h"

namespace {

// Quality and complexity are both on libspeex's scale of 1 to 10.
constexpr int kQualityBase = 8;
constexpr int kMinSetting = 1;
constexpr int kMaxSetting = 10;
// The echo filter is a whole number of 20 ms frames long, at least one.
constexpr int kEchoTailStepMs = 20;

const SpeexMode* ModeForRate(int rate) {
    switch (rate) {
        case 8000:
            return &speex_nb_mode;
        case 16000:
            return &speex_wb_mode;
        case 32000:
            return &speex_uwb_mode;
        default:
            return nullptr;  // no Speex mode: no coder
    }
}

}  // namespace

CSpeexAudioCodec::CSpeexAudioCodec(WORD frameMs) : CAudioCodecBase(frameMs) {}

CSpeexAudioCodec::~CSpeexAudioCodec() {
    // The bits exist exactly as long as their coder.
    if (m_pEncoder) {
        speex_bits_destroy(&m_encoderBits);
    }
    m_pEncoder.reset();
    if (m_pDecoder) {
        speex_bits_destroy(&m_decoderBits);
    }
    m_pDecoder.reset();
    m_pPreprocessor.reset();
    m_pEchoCanceller.reset();
}

void CSpeexAudioCodec::InitializeEncoder() {
    if (m_pEncoder) {
        speex_bits_destroy(&m_encoderBits);
        m_pEncoder.reset();
        m_pPreprocessor.reset();
    }
    if (const SpeexMode* mode = ModeForRate(m_nCodecSampleRate)) {
        speex_bits_init(&m_encoderBits);
        m_pEncoder.reset(speex_encoder_init(mode));
        spx_int32_t rate = m_nCodecSampleRate;
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_SAMPLING_RATE, &rate);
        spx_int32_t dtx = 0;
        speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_DTX, &dtx);
        if (m_bVbr) {
            spx_int32_t vbr = 1;
            speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_VBR, &vbr);
        }
        const int quality = std::clamp(m_nQualityOffset + kQualityBase, kMinSetting, kMaxSetting);
        if (m_bVbr) {
            float vbrQuality = static_cast<float>(quality);
            speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_VBR_QUALITY, &vbrQuality);
        } else {
            spx_int32_t fixedQuality = quality;
            speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_QUALITY, &fixedQuality);
        }
        if (m_nComplexityOffset != 0) {
            spx_int32_t complexity =
                std::clamp(m_nBaseComplexity + m_nComplexityOffset, kMinSetting, kMaxSetting);
            speex_encoder_ctl(m_pEncoder.get(), SPEEX_SET_COMPLEXITY, &complexity);
        }
    }
    InitializeEchoAndPreprocessor();
}

void CSpeexAudioCodec::InitializeEchoAndPreprocessor() {
    m_bEncoderUsed.store(false, std::memory_order_release);
    ResetEcho();
    if (m_bEchoCancellationEnabled) {
        // A tail shorter than one frame still gets a one-frame filter.
        const int frames = std::max(1, m_wEchoTailMs / kEchoTailStepMs);
        m_pPreprocessor.reset();  // it points at the canceller it replaces
        m_pEchoCanceller.reset(
            speex_echo_state_init(m_nCodecSamplesPerFrame, m_nCodecSamplesPerFrame * frames));
        spx_int32_t rate = m_nCodecSampleRate;
        speex_echo_ctl(m_pEchoCanceller.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    if (!m_bAgcEnabled && !m_bEchoCancellationEnabled) {
        return;
    }
    if (m_bAgcEnabled) {
        CreatePreprocessor();
    } else {
        m_pPreprocessor.reset(
            speex_preprocess_state_init(m_nCodecSamplesPerFrame, m_nCodecSampleRate));
    }
    if (m_bEchoCancellationEnabled) {
        speex_preprocess_ctl(m_pPreprocessor.get(), SPEEX_PREPROCESS_SET_ECHO_STATE,
                             m_pEchoCanceller.get());
    }
}

void CSpeexAudioCodec::InitializeDecoder() {
    const SpeexMode* mode = ModeForRate(m_nCodecSampleRate);
    // The receive thread resets the decoder at every audio stop: a reset in place
    // allocates nothing on that time-critical thread.
    if (m_pDecoder && mode == m_pDecoderMode) {
        speex_decoder_ctl(m_pDecoder.get(), SPEEX_RESET_STATE, nullptr);
        speex_bits_reset(&m_decoderBits);
        return;
    }
    if (m_pDecoder) {
        speex_bits_destroy(&m_decoderBits);
        m_pDecoder.reset();
    }
    m_pDecoderMode = mode;
    if (mode == nullptr) {
        return;
    }
    speex_bits_init(&m_decoderBits);
    m_pDecoder.reset(speex_decoder_init(mode));
    spx_int32_t rate = m_nCodecSampleRate;
    speex_decoder_ctl(m_pDecoder.get(), SPEEX_SET_SAMPLING_RATE, &rate);
}

int CSpeexAudioCodec::PrepareEncode(short* input, int inputLength) {
    m_pPreparedFrame = nullptr;
    m_bEncoderUsed.store(true, std::memory_order_release);
    int length = 0;
    int frameBytes = 0;
    short* frame = EncodeFront(input, inputLength, &length, &frameBytes, true);
    if (frame == nullptr) {
        return 0;
    }
    if (!m_pEncoder) {  // no Speex mode for the codec rate: nothing to send
        return 0;
    }
    frame = CancelEcho(frame);
    const int voice = Preprocess(frame);
    m_pPreparedFrame = frame;
    m_nPreparedBytes = frameBytes;
    return voice;
}

int CSpeexAudioCodec::EncodePrepared(BYTE* output, int capacity) {
    const short* frame = m_pPreparedFrame;
    speex_bits_reset(&m_encoderBits);
    const bool silent =
        std::all_of(frame, frame + m_nCodecSamplesPerFrame, [](short s) { return s == 0; });
    if (silent) {
        if (m_bPreviousFrameSilent) {
            std::memcpy(output, kSilentFrame, sizeof kSilentFrame);
            return sizeof kSilentFrame;
        }
        m_bPreviousFrameSilent = true;
    } else {
        m_bPreviousFrameSilent = false;
    }
    speex_encode_int(m_pEncoder.get(), m_pPreparedFrame, &m_encoderBits);
    return speex_bits_write(&m_encoderBits, reinterpret_cast<char*>(output), capacity);
}

int CSpeexAudioCodec::Decode(const BYTE* payload, int length, short* output, int* count) {
    if (!m_pDecoder) {  // no Speex mode for the codec rate: no audio
        *count = 0;
        return 0;
    }
    short* target = m_pDecodeConverter ? m_decodeBuffer : output;
    if (payload != nullptr) {
        speex_bits_read_from(&m_decoderBits, reinterpret_cast<const char*>(payload),
                             std::max(length, 0));
        speex_decode_int(m_pDecoder.get(), &m_decoderBits, target);
    } else {
        speex_decode_int(m_pDecoder.get(), nullptr, target);  // the library conceals it
    }
    m_dwDecodedByteCount += static_cast<DWORD>(m_nCodecSamplesPerFrame) * 2;
    FeedPlaybackReference(target, m_nCodecSamplesPerFrame);
    DecodeBack(target, output, count);
    return 1;
}

void CSpeexAudioCodec::FeedPlaybackReference(const short* frame, int samples) {
    if (!m_bEchoCancellationEnabled) {
        return;
    }
    if (m_pEchoReferenceChannel != nullptr) {
        // A receive codec: the transmit codec keeps the history.
        if (CAudioCodecBase* transmitCodec = m_pEchoReferenceChannel->GetCodec()) {
            transmitCodec->FeedPlaybackReference(frame, samples);
        }
        return;
    }
    // Until the first frame is encoded nothing would take the played frames.
    if (!m_bEncoderUsed.load(std::memory_order_acquire)) {
        return;
    }
    m_echoHistory.Offer(frame, samples);
}

// The consumer's reset; a full history is restarted by the producer's Offer.
void CSpeexAudioCodec::ResetEcho() {
    m_echoHistory.Clear();
}

short* CSpeexAudioCodec::CancelEcho(short* frame) {
    if (!m_bEchoCancellationEnabled || !m_pEchoCanceller) {
        return frame;
    }
    const bool cancelled = m_echoHistory.TakeOldest([&](const short* played) {
        speex_echo_cancellation(m_pEchoCanceller.get(), frame, played, m_echoOutput);
    });
    return cancelled ? m_echoOutput : frame;
}

void CSpeexAudioCodec::EnableVbr() {
    m_bVbr = true;
}

void CSpeexAudioCodec::SetComplexityOffset(std::int8_t offset) {
    m_nComplexityOffset = offset;
}

void CSpeexAudioCodec::SetQualityOffset(std::int8_t offset) {
    m_nQualityOffset = offset;
}

int CSpeexAudioCodec::Preprocess(short* frame) {
    return RunPreprocess(
        frame,
        "ERROR: CSpeexAudioCodec::PreprocessOnDecode: WebRtcVad_Process failed: rate: %d, "
        "length: %d");
}
