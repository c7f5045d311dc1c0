// The codec as the program reaches it, through the pjmedia facade's "G7221" at
// 16000 Hz, against the reference's vectors: the reference decodes doubled and
// saturated, sample for sample, and the signal at full level encoded into the
// reference's 60-byte frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/pjfacade/pjfacade.h"
#include "tests/support/codec_vectors.h"

namespace {

// 500 frames of 320 samples are 160000 samples, ten seconds at 16000 Hz.
constexpr int kFrames = 500;
constexpr std::size_t kFrameSamples = 320;

// Ties the framework and one codec instance to a scope, so they are released even when an ASSERT
// leaves the test early. The framework is created before the instance and destroyed after it.
class FacadeG7221 {
public:
    FacadeG7221() {
        PjCreateCodecFramework();
        PjCreateCodecInstance(m_codec, "G7221", 16000, m_param);
    }
    ~FacadeG7221() {
        PjDestroyCodecInstance(m_codec, m_param);
        PjDestroyCodecFramework();
    }
    // Null until the instance is created. A constructor cannot return a failure, so the tests
    // check this pointer before they use it.
    pjmedia_codec* m_codec = nullptr;
    pjmedia_codec_param* m_param = nullptr;
};

struct DecodeCase {
    const char* name;
    const char* bitstream;
    const char* decode;
    std::size_t frameBytes;

    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class G7221FacadeDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(G7221FacadeDecodeTest, GivesTheReferenceDecodeDoubledAndSaturated) {
    NUBRIX_REQUIRE_CODEC_VECTORS(folder);
    const DecodeCase& c = GetParam();
    const std::vector<std::uint8_t> bits = nubrix::test::ReadCodecVector(folder, c.bitstream);
    const std::vector<std::int16_t> reference =
        nubrix::test::ToSamples(nubrix::test::ReadCodecVector(folder, c.decode));
    ASSERT_EQ(bits.size(), kFrames * c.frameBytes);
    ASSERT_EQ(reference.size(), kFrames * kFrameSamples);
    FacadeG7221 facade;
    ASSERT_NE(facade.m_codec, nullptr);
    pjmedia_codec* codec = facade.m_codec;

    std::size_t differ = 0;
    std::size_t saturated = 0;
    std::vector<short> out(kFrameSamples);
    for (int f = 0; f < kFrames; ++f) {
        pjmedia_frame frames[4];
        // Goes in as the room in frames and comes back as the number found, so it is set anew for
        // every packet. A packet of one frame must give exactly one.
        unsigned count = 4;
        pj_timestamp timestamp{};
        ASSERT_EQ(codec->op->parse(codec, bits.data() + f * c.frameBytes, c.frameBytes, &timestamp,
                                   &count, frames),
                  PJ_SUCCESS);
        ASSERT_EQ(count, 1u);
        pjmedia_frame decoded{};
        decoded.buf = out.data();
        // The output room is in bytes: 320 samples of 2 bytes are 640.
        ASSERT_EQ(codec->op->decode(codec, &frames[0], 640, &decoded), PJ_SUCCESS);
        for (std::size_t i = 0; i < kFrameSamples; ++i) {
            // Doubled as an int, which holds even 2 * -32768. A reference sample of 20000 becomes
            // 40000 and must come out as 32767; wrapped to 16 bits it would be -25536.
            const int doubled = 2 * reference[f * kFrameSamples + i];
            // Counts from the reference alone, not from the facade's output. It shows that the
            // vectors really reach the limits, without which the comparison would say nothing
            // about saturation.
            saturated += doubled != std::clamp(doubled, -32768, 32767) ? 1 : 0;
            differ += out[i] != std::clamp(doubled, -32768, 32767) ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0u);
    // The clipped passage is where wrapping would have shown.
    EXPECT_GT(saturated, 1000u);
}

// Every case opens the codec in the same way, with no rate given, so the 80-byte frames also test
// that the frame size alone selects the rate.
INSTANTIATE_TEST_SUITE_P(
    Vectors, G7221FacadeDecodeTest,
    ::testing::Values(
        DecodeCase{"At24000", "g7221_24000.bit", "g7221_24000.itu.s16", 60},
        DecodeCase{"At32000", "g7221_32000.bit", "g7221_32000.itu.s16", 80},
        DecodeCase{"At24000Flipped", "g7221_24000_flipped.bit", "g7221_24000_flipped.itu.s16", 60},
        DecodeCase{"At32000Flipped", "g7221_32000_flipped.bit", "g7221_32000_flipped.itu.s16", 80}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(G7221FacadeEncodeTest, EncodesTheSignalIntoTheReferenceFrames) {
    NUBRIX_REQUIRE_CODEC_VECTORS(folder);
    const std::vector<std::int16_t> signal =
        nubrix::test::ToSamples(nubrix::test::ReadCodecVector(folder, "sig16k.s16"));
    const std::vector<std::uint8_t> expected =
        nubrix::test::ReadCodecVector(folder, "g7221_24000.bit");
    ASSERT_EQ(signal.size(), kFrames * kFrameSamples);
    ASSERT_EQ(expected.size(), kFrames * 60u);
    FacadeG7221 facade;
    ASSERT_NE(facade.m_codec, nullptr);
    pjmedia_codec* codec = facade.m_codec;
    // Works on a copy, so the parameters that the instance was created with stay unchanged until
    // they are handed back on destruction.
    pjmedia_codec_param param = *facade.m_param;
    // With voice activity detection on, a codec may send nothing for a silent frame, but the test
    // needs 60 bytes for each one.
    param.setting.vad = 0;
    codec->op->modify(codec, &param);

    std::vector<std::uint8_t> frames(expected.size());
    for (int f = 0; f < kFrames; ++f) {
        // The signal goes in at full level, while the direct encoder test halves it first. Both
        // expect the same bytes, so the halving has to happen behind the facade. The copy provides
        // the writable buffer that the frame's pointer needs.
        std::vector<short> pcm(signal.begin() + f * kFrameSamples,
                               signal.begin() + (f + 1) * kFrameSamples);
        // The size is in bytes, twice the number of samples.
        pjmedia_frame in{PJMEDIA_FRAME_TYPE_AUDIO, pcm.data(), pcm.size() * 2, {}};
        pjmedia_frame out{};
        out.buf = frames.data() + f * 60;
        ASSERT_EQ(codec->op->encode(codec, &in, 60, &out), PJ_SUCCESS);
        // Checked on every frame, as a shorter one would leave part of its 60-byte slot at zero.
        ASSERT_EQ(out.size, 60u);
    }
    int differ = 0;
    for (int f = 0; f < kFrames; ++f) {
        differ += std::equal(frames.begin() + f * 60, frames.begin() + (f + 1) * 60,
                             expected.begin() + f * 60)
                      ? 0
                      : 1;
    }
    EXPECT_EQ(differ, 0) << "of " << kFrames << " frames";
}

}  // namespace
