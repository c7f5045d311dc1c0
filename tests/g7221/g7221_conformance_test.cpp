// The codec against the reference's vectors: its decodes of the reference frames, also
// with bits flipped in every fifth frame, sample for sample, and its frames for the
// test signal byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codecs/g7221/g7221_decoder.h"
#include "platform/codecs/g7221/g7221_encoder.h"
#include "tests/support/codec_vectors.h"

namespace {

using nubrix::g7221::kFrameSamples;

// One stream with the reference's own decode of it. The frame size stands in for the bit rate,
// since the decoder is given nothing else.
struct DecodeCase {
    const char* name;
    const char* bitstream;
    const char* decode;
    std::size_t frameBytes;
    // Frames the decoder must find bad: none in the reference's own stream.
    bool flipped;

    // GoogleTest finds this friend by argument-dependent lookup and prints the case by its name
    // instead of dumping its bytes.
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class G7221DecodeConformanceTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(G7221DecodeConformanceTest, DecodesTheReferenceFramesSampleForSample) {
    // Declares folder in this scope and may return from the test, so it has to stand directly in
    // the test body, ahead of every use of folder.
    NUBRIX_REQUIRE_CODEC_VECTORS(folder);
    const DecodeCase& c = GetParam();
    const std::vector<std::uint8_t> bits = nubrix::test::ReadCodecVector(folder, c.bitstream);
    const std::vector<std::int16_t> expected =
        nubrix::test::ToSamples(nubrix::test::ReadCodecVector(folder, c.decode));
    // 500 frames make 30000 bytes at 60 a frame and 40000 at 80. The loops below index by these
    // sizes without further checks, hence ASSERT.
    ASSERT_EQ(bits.size(), 500 * c.frameBytes);
    ASSERT_EQ(expected.size(), 500u * kFrameSamples);

    // A single decoder runs through the whole stream, as its state passes from frame to frame. One
    // wrong frame can therefore make later ones differ too, which is why the first difference is
    // the one to look at.
    CG7221Decoder decoder;
    std::vector<std::int16_t> decoded(expected.size());
    int bad = 0;
    for (std::size_t f = 0; f < 500; ++f) {
        ASSERT_TRUE(decoder.Decode(bits.data() + f * c.frameBytes, c.frameBytes,
                                   decoded.data() + f * kFrameSamples));
        bad += decoder.WasLastFrameBad() ? 1 : 0;
    }
    std::size_t differ = 0;
    // Starts one past the last index, so the first difference always replaces it. If it is never
    // replaced, no sample differed.
    std::size_t first = expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (decoded[i] != expected[i]) {
            ++differ;
            first = std::min(first, i);
        }
    }
    EXPECT_EQ(differ, 0u) << "first at sample " << first << " (frame " << first / kFrameSamples
                          << ")";
    // At least one bad frame is enough: a flipped bit can also leave a frame that still decodes,
    // only to other samples. The comparison above covers both kinds.
    if (c.flipped) {
        EXPECT_GT(bad, 0) << "the flipped bits make some frames bad";
    } else {
        EXPECT_EQ(bad, 0);
    }
}

// The lambda at the end turns each name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Vectors, G7221DecodeConformanceTest,
    ::testing::Values(DecodeCase{"At24000", "g7221_24000.bit", "g7221_24000.itu.s16", 60, false},
                      DecodeCase{"At32000", "g7221_32000.bit", "g7221_32000.itu.s16", 80, false},
                      DecodeCase{"At24000Flipped", "g7221_24000_flipped.bit",
                                 "g7221_24000_flipped.itu.s16", 60, true},
                      DecodeCase{"At32000Flipped", "g7221_32000_flipped.bit",
                                 "g7221_32000_flipped.itu.s16", 80, true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// The rate sets up the encoder, and frameBytes is what it must then report: 24000 / 400 = 60,
// 32000 / 400 = 80.
struct EncodeCase {
    const char* name;
    int bitRate;
    const char* bitstream;
    std::size_t frameBytes;

    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class G7221EncodeConformanceTest : public ::testing::TestWithParam<EncodeCase> {};

// The reference encoder was fed the signal at half level, as pjmedia feeds it.
TEST_P(G7221EncodeConformanceTest, EncodesTheSignalIntoTheReferenceFrames) {
    NUBRIX_REQUIRE_CODEC_VECTORS(folder);
    const EncodeCase& c = GetParam();
    const std::vector<std::int16_t> signal =
        nubrix::test::ToSamples(nubrix::test::ReadCodecVector(folder, "sig16k.s16"));
    const std::vector<std::uint8_t> expected = nubrix::test::ReadCodecVector(folder, c.bitstream);
    ASSERT_EQ(signal.size(), 500u * kFrameSamples);
    ASSERT_EQ(expected.size(), 500 * c.frameBytes);

    CG7221Encoder encoder(c.bitRate);
    // Encode is given no output size, so this must hold before the loop; with larger frames the
    // last one would run past the end of the buffer.
    ASSERT_EQ(encoder.GetFrameBytes(), c.frameBytes);
    std::vector<std::uint8_t> frames(expected.size());
    for (std::size_t f = 0; f < 500; ++f) {
        std::int16_t half[kFrameSamples];
        for (int i = 0; i < kFrameSamples; ++i) {
            // Division rounds toward zero, so -3 becomes -1, where an arithmetic shift would give
            // -2. Byte equality depends on such single units.
            half[i] = static_cast<std::int16_t>(signal[f * kFrameSamples + i] / 2);
        }
        encoder.Encode(half, frames.data() + f * c.frameBytes);
    }
    int differ = 0;
    int first = -1;
    for (std::size_t f = 0; f < 500; ++f) {
        // Comparing whole frames gives the number of the first frame that went wrong. The size
        // check above guarantees that expected holds enough bytes for this form of std::equal.
        const bool same =
            std::equal(frames.begin() + f * c.frameBytes, frames.begin() + (f + 1) * c.frameBytes,
                       expected.begin() + f * c.frameBytes);
        if (!same) {
            ++differ;
            // -1 stands for no difference yet; once a frame number is stored, it is kept.
            first = first < 0 ? static_cast<int>(f) : first;
        }
    }
    EXPECT_EQ(differ, 0) << "frames differ, the first is frame " << first;
}

// These are the same unflipped streams that the decode test reads, used here as the expected
// output.
INSTANTIATE_TEST_SUITE_P(Vectors, G7221EncodeConformanceTest,
                         ::testing::Values(EncodeCase{"At24000", 24000, "g7221_24000.bit", 60},
                                           EncodeCase{"At32000", 32000, "g7221_32000.bit", 80}),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) {
                             return info.param.name;
                         });

}  // namespace
