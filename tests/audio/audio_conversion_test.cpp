#include "audio/codec/audio_conversion.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio/codec_signal.h"
#include "tests/support/debug_output_capture.h"

namespace {

using Mode = CAudioConversion::Mode;
// Passed as the constructor's third argument. Inputs here stay within it, the longest being 960
// samples, except for the 2051 that must be refused.
constexpr int kLargestFrame = 1000;

// Runs one 16-bit frame and trims the buffer to what was reported. Process gives bytes, so 8
// becomes 4 samples; a length of zero or less yields an empty vector. The 0x5555 fill makes
// samples that were counted but not written stand out from silence.
std::vector<short> Convert16(CAudioConversion& converter, const std::vector<short>& in,
                             int* length) {
    std::vector<short> out(4100, 0x5555);
    converter.Process(in.data(), static_cast<int>(in.size()), out.data(), length);
    out.resize(static_cast<size_t>(*length > 0 ? *length / 2 : 0));
    return out;
}

TEST(AudioConversionTest, DoublingAndHalvingWithoutLibsamplerate) {
    CAudioConversion doubler(Mode::kMode16To16, 2.0, kLargestFrame);
    EXPECT_FALSE(doubler.HasConverterState());
    int length = 0;
    EXPECT_EQ(Convert16(doubler, {1, -2}, &length), (std::vector<short>{1, 1, -2, -2}));
    EXPECT_EQ(length, 8);

    CAudioConversion halver(Mode::kMode16To16, 0.5, kLargestFrame);
    EXPECT_FALSE(halver.HasConverterState());
    std::vector<short> out(8, 0);
    // Halving keeps samples 0, 2 and 4. The reported length rounds down, 5 / 2 = 2 samples or 4
    // bytes, yet the third kept sample, 14, is expected in the buffer too, so the output needs
    // room for it.
    const std::vector<short> in{10, 11, 12, 13, 14};
    halver.Process(in.data(), 5, out.data(), &length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 12);
    EXPECT_EQ(out[2], 14);
}

TEST(AudioConversionTest, SampleFormatsAtEqualRates) {
    CAudioConversion to8(Mode::kMode16To8, 1.0, kLargestFrame);
    // Narrowing is (s + 32768) / 257, rounded down: 0 gives 32768 / 257 = 127, 32767 gives 65535 /
    // 257 = 255, and -257 gives 32511 / 257 = 126.
    const std::vector<short> wide{-32768, 0, 32767, -257};
    std::uint8_t narrow[4] = {};
    int length = 0;
    to8.Process(wide.data(), 4, narrow, &length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(narrow[1], 127);
    EXPECT_EQ(narrow[2], 255);
    EXPECT_EQ(narrow[3], (32768 - 257) / 257);

    CAudioConversion to16(Mode::kMode8To16, 1.0, kLargestFrame);
    // Widening is 257 b - 32768, which reaches both ends of the 16-bit range: 0 gives -32768 and
    // 255 gives 32767. The middle byte 128 gives 128, not 0, so 8-bit silence sits slightly off
    // zero.
    const std::uint8_t bytes[3] = {0, 128, 255};
    short samples[3] = {};
    to16.Process(bytes, 3, samples, &length);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], 128);
    EXPECT_EQ(samples[2], 32767);
    to16.Reset();  // nothing to reset at ratio 1.0
    EXPECT_FALSE(to16.HasConverterState());
}

// Frame lengths from the first frame on: the samples a new filter holds back go out as
// silence, so no frame fails and none is traced.
struct LengthCase {
    Mode mode;
    double ratio;
    int inputSamples;
    int expectedLength;  // bytes
};

class AudioConversionLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(AudioConversionLengthTest, FrameLength) {
    const LengthCase& c = GetParam();
    nubrix::test::DebugOutputCapture capture;
    CAudioConversion converter(c.mode, c.ratio, kLargestFrame);
    EXPECT_TRUE(converter.HasConverterState());
    std::vector<std::uint8_t> in(static_cast<size_t>(c.inputSamples) * 2, 0);
    std::vector<std::uint8_t> out(8200, 0);
    int length = -1;
    for (int frame = 0; frame < 3; ++frame) {
        converter.Process(in.data(), c.inputSamples, out.data(), &length);
        EXPECT_EQ(length, c.expectedLength) << "frame " << frame;
        if (frame == 0) {
            converter.Reset();  // and again after a reset
        }
    }
    EXPECT_TRUE(capture.Texts().empty()) << capture.Texts().front();
}

// The expected length is input samples times ratio, rounded down, times the output sample size.
// 882 samples at 48000 / 44100 make 960, or 1920 bytes; 240 at 44100 / 48000 make 220.5, so 220
// samples and 440 bytes. With 8-bit output the byte count equals the sample count: 320 at 0.5 give
// 160.
INSTANTIATE_TEST_SUITE_P(
    Ratios, AudioConversionLengthTest,
    testing::Values(LengthCase{Mode::kMode16To16, 48000.0 / 44100.0, 882, 1920},
                    LengthCase{Mode::kMode16To16, 44100.0 / 48000.0, 240, 440},
                    LengthCase{Mode::kMode16To16, 16000.0 / 48000.0, 960, 640},
                    LengthCase{Mode::kMode16To16, 48000.0 / 16000.0, 320, 1920},
                    LengthCase{Mode::kMode16To16, 16000.0 / 44100.0, 882, 640},
                    LengthCase{Mode::kMode8To16, 2.0, 160, 640},
                    LengthCase{Mode::kMode8To16, 32000.0 / 8000.0, 160, 1280},
                    LengthCase{Mode::kMode16To8, 0.5, 320, 160},
                    LengthCase{Mode::kMode16To8, 8000.0 / 48000.0, 960, 160}));

// Each mode reports a libsamplerate refusal with its own line number.
TEST(AudioConversionTest, RefusedRatioIsTracedAndGivesNoFrame) {
    struct Case {
        Mode mode;
        const char* line;
    };
    const Case cases[] = {{Mode::kMode16To16, "Line 193 : "},
                          {Mode::kMode16To8, "Line 354 : "},
                          {Mode::kMode8To16, "Line 277 : "}};
    for (const Case& c : cases) {
        // Built before the converter, so that trace output from the constructor as well as from
        // Process is caught, and afresh for each mode, so that one mode's line cannot satisfy
        // another's check.
        nubrix::test::DebugOutputCapture capture;
        // Beyond libsamplerate's largest ratio (256).
        CAudioConversion converter(c.mode, 300.0, kLargestFrame);
        std::vector<std::uint8_t> in(10, 0);
        std::vector<std::uint8_t> out(8200, 0);
        // Starts at -1 so that the 0 checked below must have been written by Process.
        int length = -1;
        converter.Process(in.data(), 5, out.data(), &length);
        EXPECT_EQ(length, 0);
        EXPECT_TRUE(capture.Contains(c.line)) << c.line;
    }
}

// 2051 samples at this ratio would give about 2232, which fits the 4000 of the output vector. The
// refusal therefore comes from the converter's own limit, not from the caller's room.
TEST(AudioConversionTest, FrameLargerThanTheBuffersIsRefused) {
    CAudioConversion converter(Mode::kMode16To16, 48000.0 / 44100.0, kLargestFrame);
    std::vector<short> in(2051, 0);
    std::vector<short> out(4000, 0);
    int length = -1;
    converter.Process(in.data(), 2051, out.data(), &length);
    EXPECT_EQ(length, 0);
}

// 1 kHz through each ratio, 40 frames of 20 ms: frequency by zero crossings within
// 0.5 %, level by Goertzel within 0.5 dB, after the first frames of filter delay.
TEST(AudioConversionTest, SineKeepsFrequencyAndLevel) {
    struct Case {
        int inRate;
        int outRate;
    };
    const Case cases[] = {{44100, 48000}, {48000, 16000}, {16000, 48000}, {8000, 44100}};
    for (const Case& c : cases) {
        const double ratio = static_cast<double>(c.outRate) / c.inRate;
        CAudioConversion converter(Mode::kMode16To16, ratio, kLargestFrame);
        const int inSamples = c.inRate / 50;
        double phase = 0.0;
        std::vector<short> collected;
        for (int frame = 0; frame < 40; ++frame) {
            const auto in = nubrix::test::SineFrame(inSamples, 1000.0, c.inRate, 10000.0, phase);
            int length = 0;
            const auto out = Convert16(converter, in, &length);
            ASSERT_GT(length, 0) << c.inRate << "->" << c.outRate << " frame " << frame;
            if (frame >= 4) {
                collected.insert(collected.end(), out.begin(), out.end());
            }
        }
        EXPECT_NEAR(nubrix::test::ZeroCrossingFrequency(collected, c.outRate), 1000.0, 5.0)
            << c.inRate << "->" << c.outRate;
        const double amplitude = nubrix::test::GoertzelAmplitude(collected, 1000.0, c.outRate);
        EXPECT_NEAR(20.0 * std::log10(amplitude / 10000.0), 0.0, 0.5)
            << c.inRate << "->" << c.outRate;
    }
}

// 8-bit telephone audio at 8000 Hz to 16-bit 16000 Hz and back keeps a 500 Hz tone.
TEST(AudioConversionTest, EightBitRoundTripKeepsFrequency) {
    CAudioConversion up(Mode::kMode8To16, 2.0, kLargestFrame);
    CAudioConversion down(Mode::kMode16To8, 0.5, kLargestFrame);
    double phase = 0.0;
    std::vector<short> collected;
    for (int frame = 0; frame < 30; ++frame) {
        const auto sine = nubrix::test::SineFrame(160, 500.0, 8000, 100.0, phase);
        std::uint8_t bytes[160];
        for (int i = 0; i < 160; ++i) {
            bytes[i] = static_cast<std::uint8_t>(128 + sine[static_cast<size_t>(i)]);
        }
        short wide[400] = {};
        int wideLength = 0;
        up.Process(bytes, 160, wide, &wideLength);
        std::uint8_t back[200] = {};
        int backLength = 0;
        down.Process(wide, 320, back, &backLength);
        ASSERT_EQ(wideLength, 640);
        ASSERT_EQ(backLength, 160);
        if (frame >= 3) {
            for (int i = 0; i < backLength; ++i) {
                collected.push_back(static_cast<short>(back[i] - 128));
            }
        }
    }
    EXPECT_NEAR(nubrix::test::ZeroCrossingFrequency(collected, 8000), 500.0, 2.5);
    // The 8-bit steps of 257 round each way: within 1 dB of the 100-step peak.
    const double amplitude = nubrix::test::GoertzelAmplitude(collected, 500.0, 8000);
    EXPECT_NEAR(20.0 * std::log10(amplitude / 100.0), 0.0, 1.0);
}

// A full-scale step makes the sinc filter overshoot: the overshoot saturates instead of
// wrapping to the other sign (the ringing itself reaches a few thousand below zero).
TEST(AudioConversionTest, OvershootSaturates) {
    CAudioConversion converter(Mode::kMode16To16, 48000.0 / 44100.0, kLargestFrame);
    std::vector<short> silence(882, 0);
    std::vector<short> full(882, 32767);
    int length = 0;
    // Two silent frames fill the filter history, so the step from 0 to 32767 falls on a frame
    // boundary and the frames after it have their full 1920 bytes.
    Convert16(converter, silence, &length);
    Convert16(converter, silence, &length);
    bool sawWrapped = false;
    for (int frame = 0; frame < 4; ++frame) {
        const auto out = Convert16(converter, full, &length);
        ASSERT_EQ(length, 1920);
        for (short s : out) {
            // The threshold separates genuine ringing, a few thousand below zero, from wrapping:
            // an overshoot to 33767 would wrap to 33767 - 65536 = -31769.
            sawWrapped = sawWrapped || s < -16000;
        }
    }
    EXPECT_FALSE(sawWrapped);
}

}  // namespace
