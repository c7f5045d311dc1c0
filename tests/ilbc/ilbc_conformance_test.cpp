// The codec against the conformance vectors made with the RFC's reference program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codecs/ilbc/ilbc.h"
#include "tests/support/codec_vectors.h"

namespace {

using nubrix::ilbc::CIlbcDecoder;
using nubrix::ilbc::CIlbcEncoder;
using nubrix::ilbc::kFrameBytes20Ms;
using nubrix::ilbc::kFrameSamples20Ms;

// Runs one decoder over the whole stream, since its state carries from frame to frame, and drops
// an incomplete frame at the end. The check inside is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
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
    const auto bits = nubrix::test::ReadCodecVector(folder, "ilbc20.bit");
    const auto expected =
        nubrix::test::ToSamples(nubrix::test::ReadCodecVector(folder, "ilbc20.dec.s16"));
    // Both files must cover the same 500 frames, ten seconds at 8000 Hz, before their samples can
    // be compared one to one.
    ASSERT_EQ(bits.size(), 500 * kFrameBytes20Ms);
    ASSERT_EQ(expected.size(), 500 * kFrameSamples20Ms);
    const auto decoded = DecodeAll(bits);
    ASSERT_EQ(decoded.size(), expected.size());
    int largest = 0;
    std::size_t differing = 0;
    std::size_t first = expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The subtraction is done in int, so even samples at opposite limits, 65535 apart, give a
        // correct difference.
        const int d = std::abs(decoded[i] - expected[i]);
        if (d != 0) {
            ++differing;
            first = std::min(first, i);
        }
        // The largest difference helps to read a failure: 1 points to rounding, thousands to a
        // wrong path.
        largest = std::max(largest, d);
    }
    EXPECT_EQ(differing, 0u) << "largest difference " << largest << ", first at sample " << first;
}

// A stretch of the test signal. The name is also the key looked up in the manifest, so the two
// must match.
struct CSegment {
    const char* name;
    double from;  // seconds
    double to;
};

// The test signal's segments; silence has no SNR.
constexpr CSegment kSegments[] = {
    {"speech", 0.0, 4.0}, {"noise", 4.0, 5.5}, {"sweep", 6.5, 8.5}, {"clipped", 8.5, 10.0}};
constexpr int kLag = 40;  // the decoder's output lags its input by the enhancer's delay

// Mean over 20 ms frames of the frame SNR of `decoded` (lagging) against `signal`.
double SegmentalSnr(const std::vector<std::int16_t>& signal,
                    const std::vector<std::int16_t>& decoded, const CSegment& segment) {
    // Seconds become sample positions at 8000 Hz: the noise from 4.0 to 5.5 covers samples 32000
    // to 44000, in windows of 160.
    return nubrix::test::SegmentalSnr(signal, decoded, kLag,
                                      static_cast<std::size_t>(segment.from * 8000),
                                      static_cast<std::size_t>(segment.to * 8000), 160);
}

// The "segsnr_db" bar of a segment in the manifest's iLBC entry.
double Bar(const std::string& manifest, const std::string& segment) {
    // A plain text search, not a JSON parser. Each find starts where the one before it ended, so
    // the manifest must hold the iLBC entry, its bar, the segment and the value in that order. A
    // miss gives npos, and a search from npos misses as well, so a missing bar also shows up in
    // the check below.
    const std::size_t ilbc = manifest.find("\"ilbc\"");
    const std::size_t at = manifest.find("\"" + segment + "\"", manifest.find("\"bar\"", ilbc));
    const std::size_t key = manifest.find("\"segsnr_db\":", at);
    if (ilbc == std::string::npos || at == std::string::npos || key == std::string::npos) {
        return 1e9;  // a manifest without the bar fails the comparison
    }
    // 12 is the length of the key with its quotes and colon. strtod skips any space before the
    // number and stops after it.
    return std::strtod(manifest.c_str() + key + 12, nullptr);
}

// Unlike the decoder, the encoder is not held to the reference's exact bits, only to its quality,
// segment by segment.
TEST(IlbcConformance, EncodesTheSignalWithinOneDecibelOfTheReference) {
    NUBRIX_REQUIRE_CODEC_VECTORS(folder);
    const auto signal = nubrix::test::ToSamples(nubrix::test::ReadCodecVector(folder, "sig8k.s16"));
    ASSERT_EQ(signal.size(), 500 * kFrameSamples20Ms);
    std::ifstream file(folder + "/manifest.json");
    std::stringstream text;
    text << file.rdbuf();
    const std::string manifest = text.str();

    CIlbcEncoder encoder;
    std::vector<std::uint8_t> bits;
    // Larger than a frame needs; the return value says how much was written, and only that part is
    // kept.
    std::uint8_t frame[64];
    for (std::size_t at = 0; at < signal.size(); at += kFrameSamples20Ms) {
        ASSERT_EQ(encoder.Encode(signal.data() + at, frame, sizeof frame), kFrameBytes20Ms);
        bits.insert(bits.end(), frame, frame + kFrameBytes20Ms);
    }
    ASSERT_EQ(bits.size(), 500 * kFrameBytes20Ms);
    // Decoded with this codec's own decoder, which the test above holds to the reference bit by
    // bit, so a loss of quality here points to the encoder.
    const auto decoded = DecodeAll(bits);
    for (const CSegment& segment : kSegments) {
        const double bar = Bar(manifest, segment.name);
        const double snr = SegmentalSnr(signal, decoded, segment);
        // With a bar of 12 dB, 11 still passes; a result above the bar is always fine. EXPECT lets
        // the remaining segments be measured after a failure.
        EXPECT_GE(snr, bar - 1.0) << segment.name;
        std::printf("%s: segmental SNR %.2f dB, reference bar %.2f dB\n", segment.name, snr, bar);
    }
}

}  // namespace
