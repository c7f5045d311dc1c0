// The codec without the vectors: frame sizes, a round trip at both rates, and what the
// decoder does with bad and lost frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/codecs/g7221/g7221_decoder.h"
#include "platform/codecs/g7221/g7221_encoder.h"
#include "tests/support/codec_vectors.h"

namespace {

using nubrix::g7221::kFrameSamples;

// A two-tone signal at a speaking level, frames*320 samples.
std::vector<std::int16_t> Tones(int frames) {
    // With 320 samples to a frame, 50 frames make 16000 samples, one second at the 16000 Hz used
    // below.
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * kFrameSamples);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        // The peaks add up to at most 9000, well inside 16 bits, so the cast cannot overflow and
        // the signal does not clip before it reaches the encoder.
        out[i] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                           3000 * std::sin(2 * std::numbers::pi * 2100 * t));
    }
    return out;
}

// A plain sum of squares, not a mean, so two results compare only when they cover the same number
// of samples. The sum is kept in double because 320 squares of large samples would not fit an int.
double Energy(const std::int16_t* samples, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return sum;
}

TEST(G7221CodecTest, RoundTripAtBothRates) {
    struct Case {
        int bitRate;
        std::size_t frameBytes;
    };
    // A 20 ms frame takes rate / 400 bytes: 24000 gives 60 and 32000 gives 80. By that sum 16000
    // would give 40, but the encoder is expected to fall back to 60-byte frames.
    for (const Case c : {Case{24000, 60}, Case{32000, 80}, Case{16000, 60}}) {
        CG7221Encoder encoder(c.bitRate);
        // The decoder is told no rate; it has only the byte count handed to Decode to go by.
        CG7221Decoder decoder;
        ASSERT_EQ(encoder.GetFrameBytes(), c.frameBytes);
        const std::vector<std::int16_t> signal = Tones(50);
        std::vector<std::int16_t> decoded(signal.size());
        std::vector<std::uint8_t> frame(c.frameBytes);
        // One encoder and one decoder serve the whole signal, because each frame's output depends
        // on the frame before it.
        for (std::size_t at = 0; at < signal.size(); at += kFrameSamples) {
            encoder.Encode(signal.data() + at, frame.data());
            ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), decoded.data() + at));
            EXPECT_FALSE(decoder.WasLastFrameBad()) << "frame " << at / kFrameSamples;
        }
        // One frame of delay.
        EXPECT_GT(nubrix::test::SegmentalSnr(signal, decoded, kFrameSamples, kFrameSamples * 2,
                                             signal.size() - kFrameSamples, kFrameSamples),
                  15.0)
            << c.bitRate;
    }
}

TEST(G7221CodecTest, DecoderTakesOnlyTheTwoFrameSizes) {
    CG7221Decoder decoder;
    // One buffer of the largest size tried, so that even the 81-byte call stays within it.
    const std::vector<std::uint8_t> frame(81, 0xFF);
    std::int16_t out[kFrameSamples];
    for (const std::size_t bytes : {0u, 40u, 59u, 61u, 79u, 81u}) {
        EXPECT_FALSE(decoder.Decode(frame.data(), bytes, out)) << bytes;
    }
    EXPECT_FALSE(decoder.Decode(nullptr, 60, out));
    // True means that the size was accepted, not that the contents were good; WasLastFrameBad
    // tells the latter.
    EXPECT_TRUE(decoder.Decode(frame.data(), 60, out));
    EXPECT_TRUE(decoder.Decode(frame.data(), 80, out));
}

// The first bad frame repeats the last good spectrum, the second is silent, and a good
// frame afterwards is decoded again. A lost frame is concealed the same way.
TEST(G7221CodecTest, BadAndLostFramesRepeatOnceThenFallSilent) {
    for (const bool lost : {false, true}) {
        CG7221Encoder encoder;
        CG7221Decoder decoder;
        const std::vector<std::int16_t> signal = Tones(20);
        std::vector<std::uint8_t> frame(60);
        std::int16_t out[kFrameSamples];
        double good = 0.0;
        for (int f = 0; f < 10; ++f) {
            encoder.Encode(signal.data() + f * kFrameSamples, frame.data());
            ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), out));
            // Overwritten on each pass, so the level kept is that of the tenth frame, long after
            // the one-frame delay at the start.
            good = Energy(out, kFrameSamples);
        }
        // A frame of zeros has a valid size, so Decode accepts it, yet it must be reported as bad.
        const std::vector<std::uint8_t> zeros(60, 0);
        // The ASSERT inside returns from the lambda only, not from the test. Each call overwrites
        // out, so the energy must be read before the next call.
        auto conceal = [&] {
            if (lost) {
                decoder.DecodeLost(out);
            } else {
                ASSERT_TRUE(decoder.Decode(zeros.data(), zeros.size(), out));
            }
            EXPECT_TRUE(decoder.WasLastFrameBad());
        };
        // A quarter of the energy is half the amplitude, so the repeated frame may be at most
        // about 6 dB below the last good one.
        conceal();
        EXPECT_GT(Energy(out, kFrameSamples), good / 4) << "repeated, lost " << lost;
        // The first of these two calls still overlaps with the repeated spectrum, so only the
        // output of the second is measured for silence.
        conceal();
        conceal();
        // Silent but for the transform's own rounding offsets, a few units.
        EXPECT_LT(Energy(out, kFrameSamples), good * 1e-4) << "silent, lost " << lost;
        // The encoder carries on from frame 9 and knows nothing of the concealed frames. The first
        // good frame overlaps with silence, so the level is taken after the third.
        for (int f = 10; f < 13; ++f) {
            encoder.Encode(signal.data() + f * kFrameSamples, frame.data());
            ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), out));
            EXPECT_FALSE(decoder.WasLastFrameBad());
        }
        EXPECT_GT(Energy(out, kFrameSamples), good / 4) << "decoded again, lost " << lost;
    }
}

}  // namespace
