#include "audio/codec/audio_codec_base.h"

#include <vector>

#include <gtest/gtest.h>

#include "audio/codec/no_audio_codec.h"
#include "tests/support/debug_output_capture.h"

namespace {

// The base alone, for what its own operations do.
class BareCodec : public CAudioCodecBase {
public:
    explicit BareCodec(WORD frameMs) : CAudioCodecBase(frameMs) {}
    int PrepareEncode(short*, int) override { return 0; }
    int EncodePrepared(BYTE*, int) override { return 0; }
    int Decode(const BYTE*, int, short*, int* count) override { return *count = 0; }
    void InitializeEncoder() override { CreatePreprocessor(); }
    void InitializeDecoder() override {}

    // The AGC level the preprocessor holds; -1 without one.
    float AgcLevel() {
        if (!m_pPreprocessor) {
            // No real level is negative, so -1 can stand for a missing preprocessor.
            return -1.0f;
        }
        float level = 0.0f;
        speex_preprocess_ctl(m_pPreprocessor.get(), SPEEX_PREPROCESS_GET_AGC_LEVEL, &level);
        return level;
    }
    // Unlike AgcLevel, this has no check for a missing preprocessor, so AGC must be enabled and
    // the preprocessor created first.
    int AgcOn() {
        int on = 0;
        speex_preprocess_ctl(m_pPreprocessor.get(), SPEEX_PREPROCESS_GET_AGC, &on);
        return on;
    }
};

struct NativeFormatCase {
    WORD frameMs;
    int codecRate;
    int bytesPerSample;
    int nativeRate;
    // The native frame's size in 16-bit units, not in samples: 20 ms of 8-bit audio at 8000 Hz is
    // 160 bytes, so 80 units.
    int units;
    // 0: no converter; otherwise its mode + 1 and ratio.
    int encodeMode;
    double encodeRatio;
    int decodeMode;
    // Output rate over input rate. Encoding goes from native to codec rate and decoding goes back,
    // so the two ratios are reciprocals, such as 0.5 and 2.0 for 8000 and 16000 Hz.
    double decodeRatio;
};

class NativeFormatTest : public testing::TestWithParam<NativeFormatCase> {};

TEST_P(NativeFormatTest, FrameUnitsAndConverters) {
    const NativeFormatCase& c = GetParam();
    BareCodec codec(c.frameMs);
    codec.SetEncodedAudioFormat(1, 2, c.codecRate);
    codec.SetNativeAudioFormat(1, c.bytesPerSample, c.nativeRate);
    EXPECT_EQ(codec.GetNativeFrameSamples(), c.units);
    EXPECT_EQ(codec.GetNativeFrameBytes(), 2 * c.units);
    const CAudioConversion* encode = codec.GetEncodeConverter();
    const CAudioConversion* decode = codec.GetDecodeConverter();
    // Fatal on a mismatch, so the blocks below look at a converter just when the row expects one.
    // None is expected when the native format is 16-bit at the codec's own rate.
    ASSERT_EQ(encode != nullptr, c.encodeMode != 0);
    ASSERT_EQ(decode != nullptr, c.decodeMode != 0);
    if (encode != nullptr) {
        EXPECT_EQ(encode->GetMode(), c.encodeMode - 1);
        EXPECT_DOUBLE_EQ(encode->GetRatio(), c.encodeRatio);
    }
    if (decode != nullptr) {
        EXPECT_EQ(decode->GetMode(), c.decodeMode - 1);
        EXPECT_DOUBLE_EQ(decode->GetRatio(), c.decodeRatio);
    }
}

// The shift by one keeps 0 free to mean no converter; the test subtracts it again before
// comparing.
constexpr int k8To16 = CAudioConversion::kMode8To16 + 1;
constexpr int k16To8 = CAudioConversion::kMode16To8 + 1;
constexpr int k16To16 = CAudioConversion::kMode16To16 + 1;

// Native frames round up to a whole sample: 5 ms at 44100 Hz is 220.5 and gives 221, and 5 ms at
// 11025 Hz is 55.125 and gives 56.
INSTANTIATE_TEST_SUITE_P(
    Formats, NativeFormatTest,
    testing::Values(
        NativeFormatCase{20, 48000, 2, 48000, 960, 0, 0, 0, 0},
        NativeFormatCase{5, 48000, 2, 48000, 240, 0, 0, 0, 0},
        NativeFormatCase{20, 16000, 2, 44100, 882, k16To16, 16000.0 / 44100, k16To16,
                         44100.0 / 16000},
        NativeFormatCase{5, 48000, 2, 44100, 221, k16To16, 48000.0 / 44100, k16To16,
                         44100.0 / 48000},
        NativeFormatCase{10, 8000, 2, 44100, 441, k16To16, 8000.0 / 44100, k16To16, 44100.0 / 8000},
        NativeFormatCase{20, 8000, 2, 11025, 221, k16To16, 8000.0 / 11025, k16To16, 11025.0 / 8000},
        NativeFormatCase{5, 8000, 2, 11025, 56, k16To16, 8000.0 / 11025, k16To16, 11025.0 / 8000},
        // 110.25 samples a frame: every fourth frame plays 111, which the room must hold.
        NativeFormatCase{5, 16000, 2, 22050, 111, k16To16, 16000.0 / 22050, k16To16,
                         22050.0 / 16000},
        NativeFormatCase{20, 16000, 2, 16000, 320, 0, 0, 0, 0},
        NativeFormatCase{20, 8000, 2, 16000, 320, k16To16, 0.5, k16To16, 2.0},
        NativeFormatCase{20, 8000, 1, 8000, 80, k8To16, 1.0, k16To8, 1.0},
        NativeFormatCase{20, 16000, 1, 8000, 80, k8To16, 2.0, k16To8, 0.5}));

TEST(AudioCodecBaseTest, EncodedFormatGivesSamplesPerFrame) {
    struct Case {
        WORD frameMs;
        int rate;
        int samples;
    };
    // The codec side rounds down, unlike the native side: 5 ms at 44100 Hz is 220.5 samples and
    // gives 220.
    const Case cases[] = {{20, 8000, 160}, {20, 16000, 320}, {5, 48000, 240},
                          {10, 8000, 80},  {20, 44100, 882}, {5, 44100, 220}};
    for (const Case& c : cases) {
        BareCodec codec(c.frameMs);
        EXPECT_EQ(codec.SetEncodedAudioFormat(1, 2, c.rate), c.samples) << c.rate;
        EXPECT_EQ(codec.GetCodecSamplesPerFrame(), c.samples);
    }
}

TEST(AudioCodecBaseTest, AgcLevelFromOffset) {
    // Read from a codec with offset 0 instead of being written as a number, so the comparison
    // follows the preprocessor's own default.
    const float defaultLevel = [] {
        BareCodec codec(20);
        codec.EnableAgc(0);
        codec.InitializeEncoder();
        return codec.AgcLevel();
    }();
    struct Case {
        WORD frameMs;
        std::int16_t level;
        float expected;  // < 0: the preprocessor's default
    };
    // The 20 ms rows fit 8000 + 1000 * level, held within 1 and 32768: 2 gives 10000, -9 would
    // give -1000 and ends at 1, and 30 would give 38000 and ends at 32768. Frames of 5 ms follow
    // another mapping: 3 gives 6000, and 5 leaves the default.
    const Case cases[] = {{20, 2, 10000.0f},  {20, -5, 3000.0f}, {20, -9, 1.0f},
                          {20, 30, 32768.0f}, {5, 3, 6000.0f},   {5, 5, -1.0f}};
    for (const Case& c : cases) {
        BareCodec codec(c.frameMs);
        // AGC has to be enabled before the preprocessor is created, since without it none is made.
        codec.EnableAgc(c.level);
        codec.CreatePreprocessor();
        EXPECT_EQ(codec.AgcOn(), 1);
        EXPECT_FLOAT_EQ(codec.AgcLevel(), c.expected < 0 ? defaultLevel : c.expected)
            << c.frameMs << " ms, level " << c.level;
    }
}

TEST(AudioCodecBaseTest, NoPreprocessorWithoutAgc) {
    BareCodec codec(20);
    codec.CreatePreprocessor();
    EXPECT_EQ(codec.AgcLevel(), -1.0f);
}

TEST(AudioCodecBaseTest, VadRefusingFiveMsFramesCountsThemAsVoice) {
    nubrix::test::DebugOutputCapture capture;
    BareCodec codec(5);
    codec.EnableVad();
    // 5 ms at the default 8000 Hz. The WebRTC VAD accepts only frames of 10, 20 or 30 ms, so it
    // reports an error, and the frame counts as voice rather than being taken for silence.
    std::vector<short> frame(40, 0);
    EXPECT_EQ(codec.Preprocess(frame.data()), 1);
    EXPECT_TRUE(capture.Contains(
        "ERROR: CAudioCodecBase::Preprocess: WebRtcVad_Process failed: Sample Rate: 8000, "
        "Sample Length: 40"));
}

TEST(AudioCodecBaseTest, SpeexFamilyVadTraceHasItsOwnText) {
    nubrix::test::DebugOutputCapture capture;
    CNoAudioCodec codec(5);
    // At 16000 Hz a 5 ms frame has 80 samples; both numbers reappear in the expected trace.
    codec.SetEncodedAudioFormat(1, 2, 16000);
    codec.EnableVad();
    std::vector<short> frame(80, 0);
    EXPECT_EQ(codec.Preprocess(frame.data()), 1);
    EXPECT_TRUE(capture.Contains(
        "ERROR: CSpeexAudioCodec::PreprocessOnDecode: WebRtcVad_Process failed: rate: 16000, "
        "length: 80"));
}

TEST(AudioCodecBaseTest, VadClassifiesTwentyMsFrames) {
    nubrix::test::DebugOutputCapture capture;
    BareCodec codec(20);
    std::vector<short> silence(160, 0);
    EXPECT_EQ(codec.Preprocess(silence.data()), 1);  // VAD off: always voice
    codec.EnableVad();
    // The same silent frame now counts as no voice. The trace check below confirms that the VAD
    // accepted its length.
    EXPECT_EQ(codec.Preprocess(silence.data()), 0);
    EXPECT_FALSE(capture.Contains("WebRtcVad_Process failed"));
}

TEST(AudioCodecBaseTest, DefaultsAndSettings) {
    BareCodec codec(10);
    EXPECT_EQ(codec.GetFrameMs(), 10);
    EXPECT_EQ(codec.GetCodecSampleRate(), 8000);
    EXPECT_EQ(codec.GetCodecSamplesPerFrame(), 80);
    // With no format set, the native side matches the codec's 8000 Hz, 10 ms frame of 80 samples,
    // so neither direction needs a converter.
    EXPECT_EQ(codec.GetNativeFrameSamples(), 80);
    EXPECT_EQ(codec.GetEncodeConverter(), nullptr);
    EXPECT_EQ(codec.GetDecodeConverter(), nullptr);
    EXPECT_EQ(codec.GetDecodedByteCount(), 0u);
    EXPECT_EQ(codec.GetEncodedByteCount(), 0u);
    EXPECT_EQ(codec.GetEchoReferenceChannel(), nullptr);
}

}  // namespace
