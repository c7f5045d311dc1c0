// Set-up runs on the thread that configures the codec; EncodeFront, DecodeBack and
// Preprocess run once per frame on the codec's audio thread and allocate nothing.
#include "audio/codec/audio_codec_base.h"

#include <algorithm>
#include <cmath>

#include "base/debug_print.h"

namespace {

// The published detector's most sensitive mode but one.
constexpr int kVadMode = 1;

}  // namespace

CAudioCodecBase::CAudioCodecBase(WORD frameMs) : m_wFrameMs(frameMs) {
    // The frame length must be 1 to 1000 ms, since 0 or more than 1000 would make this divide by
    // zero. At the default 8000 Hz a 20 ms frame gives 8000 / 50 = 160 samples.
    m_nCodecSamplesPerFrame = m_nCodecSampleRate / (1000 / m_wFrameMs);
    // 16-bit audio at the codec's default rate of 8000 Hz, so no converter is made until a derived
    // or calling class sets another format.
    SetNativeAudioFormat(1, 2, 8000);
    m_pVad.reset(WebRtcVad_Create());
    if (!m_pVad) {
        DebugPrint("ERROR: CAudioCodecBase::CAudioCodecBase: WebRtcVad_Create failed");
        return;
    }
    if (WebRtcVad_Init(m_pVad.get()) != 0) {
        DebugPrint("ERROR: CAudioCodecBase::CAudioCodecBase: WebRtcVad_Init failed");
        // An uninitialised detector is never run: every frame counts as voice.
        m_pVad.reset();
        return;
    }
    // A refused mode is only traced: the detector stays in use as WebRtcVad_Init left it.
    if (WebRtcVad_set_mode(m_pVad.get(), kVadMode) != 0) {
        DebugPrint("ERROR: CAudioCodecBase::CAudioCodecBase: WebRtcVad_set_mode failed");
    }
}

CAudioCodecBase::~CAudioCodecBase() = default;

// The converters and the native frame size are worked out from the codec rate in
// SetNativeAudioFormat, and the preprocessor in CreatePreprocessor. Neither is renewed here, so
// both calls have to follow a change of rate or they keep the old one.
int CAudioCodecBase::SetEncodedAudioFormat(int channels, int bytesPerSample, int rate) {
    m_nCodecChannels = channels;
    m_nCodecBytesPerSample = bytesPerSample;
    m_nCodecSampleRate = rate;
    m_nCodecSamplesPerFrame = rate / (1000 / m_wFrameMs);
    return m_nCodecSamplesPerFrame;
}

int CAudioCodecBase::Encode(short* input, int inputLength, BYTE* output, int* length) {
    const int voice = PrepareEncode(input, inputLength);
    if (!HasPreparedFrame()) {
        *length = 0;
        return voice;
    }
    // PrepareEncode is not given length, so *length still holds the caller's output capacity here.
    const int written = EncodePrepared(output, *length);
    if (written == kEncodeFailed) {
        *length = 0;
        return 0;
    }
    *length = written;
    return voice;
}

// Decode counts samples for 16-bit audio and bytes for 8-bit audio, so just the 16-bit count is
// doubled: 160 samples become 320 bytes.
int CAudioCodecBase::DecodeToBytes(const BYTE* payload, int length, short* output, int* count) {
    const int result = Decode(payload, length, output, count);
    if (!IsNative8Bit()) {
        *count *= 2;
    }
    return result;
}

// Does nothing by default, because DecodeSilenceToBytes offers its frame on every codec, with or
// without echo cancellation.
void CAudioCodecBase::FeedPlaybackReference(const short* /*frame*/, int /*samples*/) {}

void CAudioCodecBase::ResetEcho() {}

void CAudioCodecBase::EnableVbr() {}

void CAudioCodecBase::SetSilenceSuppressionTime(WORD ms) {
    m_wSilenceSuppressionMs = ms;
}

void CAudioCodecBase::SetComplexityOffset(std::int8_t /*offset*/) {}

void CAudioCodecBase::SetQualityOffset(std::int8_t /*offset*/) {}

int CAudioCodecBase::Preprocess(short* frame) {
    return RunPreprocess(frame,
                         "ERROR: CAudioCodecBase::Preprocess: WebRtcVad_Process failed: Sample "
                         "Rate: %d, Sample Length: %d");
}

// vadErrorFormat must take exactly two ints, the sample rate and then the samples per frame.
int CAudioCodecBase::RunPreprocess(short* frame, const char* vadErrorFormat) {
    // The gain is applied before detection, so the detector judges the same levelled samples that
    // the encoder gets.
    if (m_bAgcEnabled && m_pPreprocessor) {
        speex_preprocess_run(m_pPreprocessor.get(), frame);
    }
    if (!m_bVadEnabled || !m_pVad) {
        return 1;
    }
    const int result = WebRtcVad_Process(m_pVad.get(), m_nCodecSampleRate, frame,
                                         static_cast<size_t>(m_nCodecSamplesPerFrame));
    // A failed detection counts as voice, so that speech is not taken for silence.
    if (result == -1) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        DebugPrint(vadErrorFormat, m_nCodecSampleRate, m_nCodecSamplesPerFrame);
#pragma GCC diagnostic pop
        return 1;
    }
    return result;
}

void CAudioCodecBase::SetNativeAudioFormat(int channels, int bytesPerSample, int rate) {
    m_nNativeChannels = channels;
    m_nNativeBytesPerSample = bytesPerSample;
    m_nNativeSampleRate = rate;
    // At equal rates 16-bit audio gets no new converter, and EncodeFront and DecodeBack convert
    // whenever one exists, so the old ones have to go first.
    m_pEncodeConverter.reset();
    m_pDecodeConverter.reset();
    m_nNativeFrameRemainder = 0;

    // Rounded up: where a frame is not a whole number of units this is the longer of
    // the lengths that frames take in turn.
    const int unitsPerMs = NativeUnitMilliHertz();
    // At 11025 Hz and 20 ms this is (220500 + 999) / 1000 = 221 units. 8-bit audio at 8000 Hz
    // gives (160000 + 1999) / 2000 = 80 units, which hold 160 samples.
    m_nNativeFrameUnits = (rate * m_wFrameMs + unitsPerMs - 1) / unitsPerMs;
    const double encodeRatio = static_cast<double>(m_nCodecSampleRate) / rate;
    const double decodeRatio = static_cast<double>(rate) / m_nCodecSampleRate;
    // 8-bit audio needs both converters even at equal rates, since the sample width still changes.
    if (bytesPerSample == 1) {
        m_pEncodeConverter = std::make_unique<CAudioConversion>(
            CAudioConversion::kMode8To16, rate, m_nCodecSampleRate, kConverterLargestFrame);
        m_pDecodeConverter = std::make_unique<CAudioConversion>(
            CAudioConversion::kMode16To8, m_nCodecSampleRate, rate, kConverterLargestFrame);
        return;
    }
    if (encodeRatio != 1.0) {
        m_pEncodeConverter = std::make_unique<CAudioConversion>(
            CAudioConversion::kMode16To16, rate, m_nCodecSampleRate, kConverterLargestFrame);
    }
    if (decodeRatio != 1.0) {
        m_pDecodeConverter = std::make_unique<CAudioConversion>(
            CAudioConversion::kMode16To16, m_nCodecSampleRate, rate, kConverterLargestFrame);
    }
}

int CAudioCodecBase::GetNextNativeFrameSamples() const {
    if (!m_pEncodeConverter) {
        return m_nNativeFrameUnits;  // same rate: every frame is whole
    }
    // Only looks ahead: EncodeFront moves the remainder on with the same sum, so repeated calls
    // between two frames give the same answer.
    return (m_nNativeSampleRate * m_wFrameMs + m_nNativeFrameRemainder) / NativeUnitMilliHertz();
}

void CAudioCodecBase::EnableEchoCancellation(WORD tailMs) {
    m_bEchoCancellationEnabled = true;
    if (tailMs != 0) {
        m_wEchoTailMs = tailMs;
    }
}

void CAudioCodecBase::EnableAgc(std::int16_t level) {
    m_bAgcEnabled = true;
    // The level is an offset in steps of 1000 that CreatePreprocessor turns into the AGC target; 5
    // ms frames aim 5000 lower.
    m_nAgcLevelOffset = static_cast<std::int16_t>(m_wFrameMs == 5 ? level - 5 : level);
}

void CAudioCodecBase::EnableVad() {
    m_bVadEnabled = true;
}

// Needs EnableAgc and the final codec format beforehand, as the state is built for one frame size
// and rate. If creation fails, RunPreprocess goes on without gain control.
void CAudioCodecBase::CreatePreprocessor() {
    if (!m_bAgcEnabled) {
        return;
    }
    m_pPreprocessor.reset();
    m_pPreprocessor.reset(speex_preprocess_state_init(m_nCodecSamplesPerFrame, m_nCodecSampleRate));
    if (!m_pPreprocessor) {
        return;
    }
    int on = 1;
    speex_preprocess_ctl(m_pPreprocessor.get(), SPEEX_PREPROCESS_SET_AGC, &on);
    if (m_nAgcLevelOffset != 0) {
        // An offset of 4 gives 12000, while -8 gives 0 and is raised to 1, and 25 gives 33000 and
        // is cut to 32768.
        float level = static_cast<float>(m_nAgcLevelOffset) * 1000.0f + 8000.0f;
        level = std::clamp(level, 1.0f, 32768.0f);
        speex_preprocess_ctl(m_pPreprocessor.get(), SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    }
}

short* CAudioCodecBase::EncodeFront(short* input, int inputLength, int* length, int* frameBytes,
                                    bool countInFront) {
    if (!m_pEncodeConverter) {
        if (countInFront) {
            m_dwEncoderInputByteCount += static_cast<DWORD>(2 * inputLength);
        }
        *frameBytes = 2 * inputLength;
        return input;
    }
    // An 8-bit unit holds two samples, and the converter counts samples.
    const int count = IsNative8Bit() ? 2 * inputLength : inputLength;
    // Advanced before the conversion, so a refused frame still uses up its time. At 11025 Hz and
    // 20 ms the first frame leaves 220500 % 1000 = 500, and the second (220500 + 500) % 1000 = 0.
    m_nNativeFrameRemainder =
        (m_nNativeSampleRate * m_wFrameMs + m_nNativeFrameRemainder) % NativeUnitMilliHertz();
    int converted = 0;
    // A frame that would not fit the conversion buffer counts as a wrong length.
    if (std::floor(count * m_pEncodeConverter->GetRatio()) <= kMaxFrameSamples) {
        // The output count is fixed to one codec frame, so inputs of 220 and 221 samples both give
        // 160 at 8000 Hz.
        m_pEncodeConverter->Process(input, count, m_conversionBuffer, &converted,
                                    m_nCodecSamplesPerFrame);
    }
    *length = converted;
    if (countInFront) {
        m_dwEncoderInputByteCount += static_cast<DWORD>(converted);
    }
    // The converter's plain copying and doubling paths ignore the fixed count, so a wrong input
    // length shows up here: 150 samples doubled give 300 where 320 are due.
    if (converted / 2 != m_nCodecSamplesPerFrame) {
        DebugPrint("ERROR: Sample Rate encode converted %d bytes to %d bytes.", 2 * count,
                   converted);
        *length = 0;
        *frameBytes = 0;
        return nullptr;
    }
    *frameBytes = converted;
    return m_conversionBuffer;
}

void CAudioCodecBase::DecodeBack(const short* decoded, short* output, int* count) {
    // Without a converter the decoder must already have written its frame into output; nothing is
    // copied here.
    if (!m_pDecodeConverter) {
        *count = m_nCodecSamplesPerFrame;
        return;
    }
    int converted = 0;
    // Here the converter chooses the count and carries the fraction: 160 samples from 8000 to
    // 11025 Hz give 220, then 221. A failed conversion leaves a count of 0.
    m_pDecodeConverter->Process(decoded, m_nCodecSamplesPerFrame, output, &converted);
    *count = IsNative8Bit() ? converted : converted / 2;
}
