// The codec against the conformance vectors made with the RFC's reference program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codec_vectors.h"
#include "platform/codecs/ilbc/ilbc.h"

namespace {

using nubrix::ilbc::CIlbcDecoder;
using nubrix::ilbc::kFrameBytes20Ms;
using nubrix::ilbc::kFrameSamples20Ms;

std::vector<std::int16_t> DecodeAll(const std::vector<std::uint8_t>& bits) {
    CIlbcDecoder decoder;
    std::vector<std::int16_t> out;
    std::int16_t frame[kFrameSamples20Ms];
    for (std::size_t at = 0; at + kFrameBytes20Ms <= bits.size(); at += kFrameBytes20Ms) {
        const std::size_t got =
            decoder.Decode(bits.data() + at, kFrameBytes20Ms, frame, kFrameSamples20Ms);
        EXPECT_EQ(got, kFrameSamples20Ms);
        out.insert(out.end(), frame, frame + got);
    }
    return out;
}

TEST(IlbcConformance, DecodesTheReferenceBitstreamBitExact) {
    NUBRIX_REQUIRE_CODEC_VECTORS(folder);
    const auto bits = nubrix::test::ReadGzipVector(folder, "ilbc20.bit");
    const auto expected =
        nubrix::test::ToSamples(nubrix::test::ReadGzipVector(folder, "ilbc20.dec.s16"));
    ASSERT_EQ(bits.size(), 500 * kFrameBytes20Ms);
    ASSERT_EQ(expected.size(), 500 * kFrameSamples20Ms);
    const auto decoded = DecodeAll(bits);
    ASSERT_EQ(decoded.size(), expected.size());
    int largest = 0;
    std::size_t differing = 0;
    std::size_t first = expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(decoded[i] - expected[i]);
        if (d != 0) {
            ++differing;
            first = std::min(first, i);
        }
        largest = std::max(largest, d);
    }
    EXPECT_EQ(differing, 0u) << "largest difference " << largest << ", first at sample " << first;
}

}  // namespace
