// The codec's own behaviour: the frame layout, the frames it conceals, the sizes it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/codecs/ilbc/frame_bits.h"
#include "platform/codecs/ilbc/ilbc.h"

namespace {

using namespace nubrix::ilbc;

// A voiced, slowly gliding harmonic signal, 20 ms frames of it.
std::vector<std::int16_t> Voiced(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * kFrameSamples20Ms);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double pitch = 140.0 + 30.0 * std::sin(2.0 * M_PI * i / 8000.0);
        phase += 2.0 * M_PI * pitch / 8000.0;
        out[i] = static_cast<std::int16_t>(4000.0 * std::sin(phase) + 2000.0 * std::sin(2 * phase) +
                                           1000.0 * std::sin(3 * phase));
    }
    return out;
}

std::vector<std::uint8_t> Encode(const std::vector<std::int16_t>& pcm) {
    CIlbcEncoder encoder;
    std::vector<std::uint8_t> bits(pcm.size() / kFrameSamples20Ms * kFrameBytes20Ms);
    for (std::size_t f = 0; f * kFrameSamples20Ms < pcm.size(); ++f) {
        EXPECT_EQ(encoder.Encode(pcm.data() + f * kFrameSamples20Ms,
                                 bits.data() + f * kFrameBytes20Ms, kFrameBytes20Ms),
                  kFrameBytes20Ms);
    }
    return bits;
}

double SnrDb(const std::int16_t* reference, const std::int16_t* test, std::size_t n) {
    double s = 0.0;
    double e = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        s += double(reference[i]) * reference[i];
        e += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return 10.0 * std::log10(s / std::max(e, 1e-9));
}

// Every field at its largest value survives packing, the fields land in class order, and
// the last bit is the empty-frame indicator, left clear.
TEST(IlbcFrameBits, PackAndUnpackInClassOrder) {
    std::mt19937 random(7);
    for (const CModeLayout* layout : {&kMode20, &kMode30}) {
        CFrameParameters params;
        params.lsf[0] = 63;
        for (int k = 1; k < 3 * layout->lpcSets; ++k) {
            params.lsf[k] = static_cast<int>(random() % (k % 3 == 0 ? 64 : 128));
        }
        params.start = layout->startPositions;
        params.stateFirst = 1;
        params.scale = 42;
        for (int k = 0; k < layout->stateShort; ++k) {
            params.state[k] = static_cast<int>(random() % 8);
        }
        for (int k = 0; k < kStages; ++k) {
            params.shortIndex[k] = static_cast<int>(random() % 128);
            params.shortGain[k] = static_cast<int>(random() % (32 >> k));
            for (int i = 0; i < layout->codedSubBlocks; ++i) {
                params.index[i][k] = static_cast<int>(random() % (i == 0 && k > 0 ? 128 : 256));
                params.gain[i][k] = static_cast<int>(random() % (32 >> k));
            }
        }
        std::uint8_t bytes[kFrameBytes30Ms];
        PackFrame(params, *layout, bytes);
        EXPECT_EQ(bytes[0] >> 2, 63) << layout->frameMs;  // the first split's 6 bits lead
        EXPECT_EQ(bytes[layout->frameBytes - 1] & 1, 0);
        CFrameParameters back;
        EXPECT_FALSE(UnpackFrame(bytes, *layout, back));
        EXPECT_EQ(std::memcmp(&back, &params, sizeof params), 0) << layout->frameMs;
        bytes[layout->frameBytes - 1] |= 1;
        EXPECT_TRUE(UnpackFrame(bytes, *layout, back));
    }
}

// A frame the decoder cannot use is concealed: exactly what a twin decoder asked to conceal
// gives after the same history.
TEST(IlbcDecoder, ConcealsEmptyAndInvalidFrames) {
    const auto bits = Encode(Voiced(6));
    struct Case {
        const char* what;
        void (*spoil)(std::uint8_t* frame);
    };
    const Case cases[] = {
        {"empty-frame bit", [](std::uint8_t* f) { f[kFrameBytes20Ms - 1] |= 1; }},
        // The start field is bits 20 and 21: 0 and (in 20 ms frames) 4 are no position.
        {"start 0", [](std::uint8_t* f) { f[2] &= 0xF3; }},
    };
    for (const Case& c : cases) {
        CIlbcDecoder decoder;
        CIlbcDecoder twin;
        std::int16_t out[kFrameSamples20Ms];
        std::int16_t expected[kFrameSamples20Ms];
        for (int f = 0; f < 5; ++f) {
            decoder.Decode(bits.data() + f * kFrameBytes20Ms, kFrameBytes20Ms, out, 160);
            twin.Decode(bits.data() + f * kFrameBytes20Ms, kFrameBytes20Ms, expected, 160);
        }
        std::uint8_t spoilt[kFrameBytes20Ms];
        std::memcpy(spoilt, bits.data() + 5 * kFrameBytes20Ms, sizeof spoilt);
        c.spoil(spoilt);
        ASSERT_EQ(decoder.Decode(spoilt, sizeof spoilt, out, 160), 160u) << c.what;
        ASSERT_EQ(twin.Conceal(expected, 160), 160u);
        EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0) << c.what;
        std::int16_t normal[kFrameSamples20Ms];
        CIlbcDecoder clean;
        for (int f = 0; f < 6; ++f) {
            clean.Decode(bits.data() + f * kFrameBytes20Ms, kFrameBytes20Ms, normal, 160);
        }
        EXPECT_NE(std::memcmp(out, normal, sizeof out), 0) << c.what;
    }
}

// A lost frame of voiced sound continues it rather than falling silent, and a few frames
// after the loss the output is back on the lossless decode.
TEST(IlbcDecoder, ConcealmentContinuesAndRecovers) {
    const auto pcm = Voiced(20);
    const auto bits = Encode(pcm);
    CIlbcDecoder lossless;
    CIlbcDecoder lossy;
    std::vector<std::int16_t> clean(pcm.size());
    std::vector<std::int16_t> hit(pcm.size());
    for (std::size_t f = 0; f < 20; ++f) {
        const std::uint8_t* frame = bits.data() + f * kFrameBytes20Ms;
        lossless.Decode(frame, kFrameBytes20Ms, clean.data() + f * 160, 160);
        if (f == 8 || f == 9) {
            ASSERT_EQ(lossy.Conceal(hit.data() + f * 160, 160), 160u);
        } else {
            lossy.Decode(frame, kFrameBytes20Ms, hit.data() + f * 160, 160);
        }
    }
    // The concealed frames (their output lags 40 samples) carry most of the level.
    double concealed = 0.0;
    double original = 0.0;
    for (std::size_t i = 8 * 160 + 40; i < 10 * 160; ++i) {
        concealed += double(hit[i]) * hit[i];
        original += double(clean[i]) * clean[i];
    }
    EXPECT_GT(concealed, 0.25 * original);
    EXPECT_GT(SnrDb(clean.data() + 14 * 160, hit.data() + 14 * 160, 6 * 160), 30.0);
}

double Rms(const std::int16_t* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += double(x[i]) * x[i];
    }
    return std::sqrt(sum / n);
}

// A long loss fades out: each frame beyond the first 40 ms is damped, so that 180 ms into
// it the level is down by more than 25 dB.
TEST(IlbcDecoder, ConcealmentFadesOverALongLoss) {
    const auto bits = Encode(Voiced(8));
    CIlbcDecoder decoder;
    std::vector<std::int16_t> out(18 * 160);
    for (std::size_t f = 0; f < 18; ++f) {
        if (f < 8) {
            decoder.Decode(bits.data() + f * kFrameBytes20Ms, kFrameBytes20Ms, &out[f * 160], 160);
        } else {
            ASSERT_EQ(decoder.Conceal(&out[f * 160], 160), 160u);
        }
    }
    const double before = Rms(&out[5 * 160], 3 * 160);
    const double late = Rms(&out[17 * 160], 160);
    EXPECT_LT(20.0 * std::log10(late / before), -25.0) << late << " against " << before;
}

TEST(IlbcDecoder, TakesOnlyWholeFramesIntoEnoughRoom) {
    CIlbcDecoder decoder;
    std::vector<std::uint8_t> frame(kFrameBytes30Ms, 0x35);
    std::int16_t out[kFrameSamples30Ms];
    EXPECT_EQ(decoder.Decode(frame.data(), 37, out, 240), 0u);
    EXPECT_EQ(decoder.Decode(frame.data(), 39, out, 240), 0u);
    EXPECT_EQ(decoder.Decode(frame.data(), kFrameBytes20Ms, out, 159), 0u);
    EXPECT_EQ(decoder.Decode(frame.data(), kFrameBytes20Ms, out, 160), 160u);
    EXPECT_EQ(decoder.Decode(frame.data(), kFrameBytes30Ms, out, 239), 0u);
    EXPECT_EQ(decoder.Decode(frame.data(), kFrameBytes30Ms, out, 240), 240u);
    // Concealment follows the size last decoded.
    EXPECT_EQ(decoder.Conceal(out, 240), 240u);
    EXPECT_EQ(decoder.Decode(frame.data(), kFrameBytes20Ms, out, 240), 160u);
    EXPECT_EQ(decoder.Conceal(out, 240), 160u);
    CIlbcEncoder encoder;
    std::uint8_t bytes[kFrameBytes20Ms];
    EXPECT_EQ(encoder.Encode(out, bytes, kFrameBytes20Ms - 1), 0u);
}

}  // namespace
