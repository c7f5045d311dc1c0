// The codec conformance vectors: gzip'd files beside the source tree (or in the folder
// NUBRIX_CODEC_VECTORS names). They are not part of the repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nubrix::test {

// The vectors folder, or nullopt with `why` set when it is missing.
std::optional<std::string> CodecVectorsFolder(std::string& why);

// True when a missing folder must fail the test rather than skip it (CI=true).
bool CodecVectorsRequired();

// The uncompressed bytes of `name` + ".gz" in `folder`; empty on failure.
std::vector<std::uint8_t> ReadGzipVector(const std::string& folder, const std::string& name);

std::vector<std::int16_t> ToSamples(const std::vector<std::uint8_t>& bytes);

}  // namespace nubrix::test

// Skips the test, or fails it under CI, when the vectors are missing.
#define NUBRIX_REQUIRE_CODEC_VECTORS(folderVar)               \
    std::string folderVar;                                    \
    {                                                         \
        std::string why;                                      \
        auto found = ::nubrix::test::CodecVectorsFolder(why); \
        if (!found) {                                         \
            if (::nubrix::test::CodecVectorsRequired()) {     \
                FAIL() << why;                                \
            }                                                 \
            GTEST_SKIP() << why;                              \
        }                                                     \
        folderVar = *found;                                   \
    }
