// The codec conformance vectors: gzip'd files in the folder NUBRIX_CODEC_VECTORS names,
// or else beside the checkout. Without them a test skips and says why, except under
// CI=true, where a missing folder fails it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nubrix::test {

// The folder, or empty (with the reason in *why) when it does not exist.
std::string CodecVectorFolder(std::string* why);

// A file's uncompressed bytes; empty when it cannot be read.
std::vector<std::uint8_t> ReadCodecVector(const std::string& folder, const std::string& name);

std::vector<std::int16_t> ToSamples(const std::vector<std::uint8_t>& bytes);

// Segmental SNR in dB: the mean over segments of segmentSamples (20 ms) of decoded
// (lagging by lag) against signal, over samples [begin, end) of the signal; silent
// segments are left out.
double SegmentalSnr(const std::vector<std::int16_t>& signal,
                    const std::vector<std::int16_t>& decoded, std::size_t lag, std::size_t begin,
                    std::size_t end, std::size_t segmentSamples);

// True when a missing vector folder fails a test instead of skipping it (CI=true).
bool CodecVectorsRequired();

}  // namespace nubrix::test

// Skips the test (or fails it under CI=true) when the vector folder is missing.
#define NUBRIX_REQUIRE_CODEC_VECTORS(folder)               \
    std::string folder;                                    \
    do {                                                   \
        std::string why_;                                  \
        folder = ::nubrix::test::CodecVectorFolder(&why_); \
        if (folder.empty()) {                              \
            if (::nubrix::test::CodecVectorsRequired()) {  \
                FAIL() << why_;                            \
            }                                              \
            GTEST_SKIP() << why_;                          \
        }                                                  \
    } while (false)
