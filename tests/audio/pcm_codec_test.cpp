/*
 * Runs PCM frames through a codec that carries them as 16-bit mono payloads, unchanged at equal
 * rates and through sample rate converters otherwise. Each test builds a PcmSetup, encodes a ramp
 * or makes up a payload, and checks the lengths that come back beside the return value. Encode
 * reports payload bytes; on the way back Decode reports samples and DecodeToBytes reports bytes,
 * though both are given their room in bytes.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "audio/codec/no_audio_codec.h"
#include "tests/audio/codec_signal.h"
#include "tests/support/debug_output_capture.h"

namespace {

// A PCM codec set up as the audio threads set theirs up.
struct PcmSetup {
    // Both formats are set before either Initialize call, so the encoder and the decoder start
    // with the final rates.
    PcmSetup(WORD frameMs, int codecRate, int bytesPerSample, int nativeRate) : codec(frameMs) {
        codec.SetEncodedAudioFormat(1, 2, codecRate);
        codec.SetNativeAudioFormat(1, bytesPerSample, nativeRate);
        codec.InitializeEncoder();
        codec.InitializeDecoder();
    }
    CNoAudioCodec codec;
};

// Neighbouring samples differ by 37, so a shifted or lost sample shows in a comparison. The values
// run from -5000 and stay within 16 bits up to 1021 samples; the longest frame used here, 960,
// ends at 30483.
std::vector<short> Ramp(int samples) {
    std::vector<short> frame(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        frame[static_cast<size_t>(i)] = static_cast<short>(i * 37 - 5000);
    }
    return frame;
}

TEST(PcmCodecTest, EqualRatesPassTheFrameUnchanged) {
    PcmSetup setup(20, 16000, 2, 16000);
    auto input = Ramp(320);
    const auto original = input;
    std::vector<BYTE> payload(1500, 0);
    int length = static_cast<int>(payload.size());
    EXPECT_EQ(setup.codec.Encode(input.data(), 320, payload.data(), &length), 1);
    ASSERT_EQ(length, 640);
    EXPECT_EQ(std::memcmp(payload.data(), original.data(), 640), 0);
    EXPECT_EQ(setup.codec.GetEncodedByteCount(), 640u);

    // The payload exactly sized, so a read past it would show.
    const std::vector<BYTE> exact(payload.begin(), payload.begin() + length);
    std::vector<short> output(640, 0);
    int count = 640;
    EXPECT_EQ(setup.codec.DecodeToBytes(exact.data(), length, output.data(), &count), 1);
    EXPECT_EQ(count, 640);
    EXPECT_EQ(std::memcmp(output.data(), original.data(), 640), 0);
    EXPECT_EQ(setup.codec.GetDecodedByteCount(), 640u);
}

// Frame lengths at a converting device rate, from the first frame on: what the new
// converters hold back is neither an error nor a lost frame.
TEST(PcmCodecTest, ConvertingDeviceRates) {
    struct Case {
        WORD frameMs;
        int codecRate;
        int nativeRate;
        int nativeSamples;
        int payloadBytes;
    };
    // The native count is rounded up: 5 ms at 44100 Hz are 220.5 samples, so 221. The payload
    // follows the codec rate alone: 5 ms at 48000 Hz are 240 samples, or 480 bytes.
    const Case cases[] = {{20, 16000, 48000, 960, 640},
                          {5, 48000, 44100, 221, 480},
                          {10, 8000, 48000, 480, 160},
                          {20, 16000, 44100, 882, 640}};
    for (const Case& c : cases) {
        // The capture starts before the setup, so messages from starting the converters are caught
        // too.
        nubrix::test::DebugOutputCapture capture;
        PcmSetup setup(c.frameMs, c.codecRate, 2, c.nativeRate);
        ASSERT_EQ(setup.codec.GetNativeFrameSamples(), c.nativeSamples);
        std::vector<BYTE> payload(4000, 0);
        std::vector<short> output(2 * c.nativeSamples + 16, 0);
        for (int frame = 0; frame < 3; ++frame) {
            // As the transmit thread takes them: 220 and 221 samples in turn at 44100 Hz
            // and 5 ms.
            const int samples = setup.codec.GetNextNativeFrameSamples();
            ASSERT_GE(samples, c.nativeSamples - 1);
            auto input = Ramp(samples);
            int length = static_cast<int>(payload.size());
            setup.codec.Encode(input.data(), samples, payload.data(), &length);
            // Room in bytes on the way in, samples on the way out; it is set anew for each frame
            // because Decode overwrites it.
            int count = 2 * c.nativeSamples;
            const std::vector<BYTE> exact(payload.begin(), payload.begin() + c.payloadBytes);
            EXPECT_EQ(setup.codec.Decode(exact.data(), c.payloadBytes, output.data(), &count), 1);
            EXPECT_EQ(length, c.payloadBytes) << c.nativeRate << " frame " << frame;
            // A device frame within the converter's rounding.
            EXPECT_NEAR(count, c.nativeSamples, 1) << c.nativeRate << " frame " << frame;
        }
        EXPECT_FALSE(capture.Contains("ERROR")) << c.nativeRate;
        EXPECT_FALSE(capture.Contains("Line ")) << c.nativeRate;
    }
}

TEST(PcmCodecTest, WrongInputLengthIsNotEncoded) {
    nubrix::test::DebugOutputCapture capture;
    // A frame here is 960 samples. The 100 given are the 200 bytes named in the message, and the
    // refused call sets the length to 0 and leaves the byte count at 0.
    PcmSetup setup(20, 16000, 2, 48000);
    auto input = Ramp(100);
    std::vector<BYTE> payload(1500, 0);
    int length = 1500;
    EXPECT_EQ(setup.codec.Encode(input.data(), 100, payload.data(), &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(setup.codec.GetEncodedByteCount(), 0u);
    EXPECT_TRUE(capture.Contains("ERROR: Sample Rate encode converted 200 bytes to"));
}

// A null payload of length 0 is a success with nothing to play: the count becomes 0 and the buffer
// keeps its old content, with a converter or without.
TEST(PcmCodecTest, LostFrameGivesNoSamples) {
    for (int nativeRate : {16000, 48000}) {
        PcmSetup setup(20, 16000, 2, nativeRate);
        std::vector<short> output(2000, 7);
        int count = 1920;
        EXPECT_EQ(setup.codec.DecodeToBytes(nullptr, 0, output.data(), &count), 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(output[0], 7);
        EXPECT_EQ(setup.codec.GetDecodedByteCount(), 0u);
    }
}

// Shorter and longer payloads still give one frame, read only within the payload.
TEST(PcmCodecTest, PayloadOfAnotherLength) {
    struct Case {
        int nativeRate;
        int payloadBytes;
        int expectedSamples;
    };
    const Case cases[] = {
        {16000, 10, 320}, {16000, 1400, 320}, {48000, 10, 960}, {48000, 1400, 960}};
    // One frame of payload is 640 bytes. Of 1400 bytes the first 640 are used; 10 bytes give 5
    // samples and the other 315 are silence. Bytes of 0x11 read as 0x1111 in either byte order.
    for (const Case& c : cases) {
        PcmSetup setup(20, 16000, 2, c.nativeRate);
        std::vector<BYTE> payload(static_cast<size_t>(c.payloadBytes), 0x11);
        std::vector<short> output(2000, 0);
        int count = 1920;
        for (int frame = 0; frame < 2; ++frame) {
            count = 1920;
            EXPECT_EQ(setup.codec.Decode(payload.data(), c.payloadBytes, output.data(), &count), 1);
        }
        EXPECT_NEAR(count, c.expectedSamples, 1) << c.nativeRate << " " << c.payloadBytes;
        if (c.nativeRate == 16000) {
            // The payload's samples, then silence.
            EXPECT_EQ(output[0], 0x1111);
            EXPECT_EQ(output[319], c.payloadBytes >= 640 ? 0x1111 : 0);
        }
    }
}

// Telephone audio: 8-bit samples at 8000 Hz, counted in 16-bit units.
TEST(PcmCodecTest, EightBitDevice) {
    // 20 ms at 8000 Hz are 160 one-byte samples, which make 80 units of 16 bits, so the byte count
    // stays 160.
    PcmSetup setup(20, 8000, 1, 8000);
    ASSERT_EQ(setup.codec.GetNativeFrameSamples(), 80);
    ASSERT_EQ(setup.codec.GetNativeFrameBytes(), 160);
    std::vector<BYTE> bytes(160);
    for (int i = 0; i < 160; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<BYTE>(i);
    }
    std::vector<short> input(80);
    std::memcpy(input.data(), bytes.data(), 160);
    std::vector<BYTE> payload(1500, 0);
    int length = 160;
    EXPECT_EQ(setup.codec.Encode(input.data(), 80, payload.data(), &length), 1);
    // Each 8-bit sample is widened to 16 bits, so 160 bytes become 320. The 8-bit samples are
    // unsigned around 128: byte 0 is the lowest level and comes out as -32768.
    ASSERT_EQ(length, 320);
    short first;
    std::memcpy(&first, payload.data(), 2);
    EXPECT_EQ(first, -32768);

    std::vector<short> output(160, 0);
    int count = 160;
    EXPECT_EQ(setup.codec.DecodeToBytes(payload.data(), length, output.data(), &count), 1);
    EXPECT_EQ(count, 160);  // bytes, not doubled for 8-bit audio
    EXPECT_EQ(std::memcmp(output.data(), bytes.data(), 160), 0);
}

}  // namespace
