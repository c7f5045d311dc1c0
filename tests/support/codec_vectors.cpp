/*
 * Finds and loads codec test vectors and scores decoded audio. The folder is looked up first, a
 * gzip'd file in it is then unpacked into bytes, and ToSamples turns those into the 16-bit samples
 * that SegmentalSnr compares. Nothing here keeps state between calls.
 */
#include "tests/support/codec_vectors.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace nubrix::test {

std::string CodecVectorFolder(std::string* why) {
    const char* named = std::getenv("NUBRIX_CODEC_VECTORS");
    // A variable set to an empty string counts as unset.
    const std::string folder =
        named != nullptr && named[0] != '\0' ? std::string(named) : NUBRIX_CODEC_VECTORS_DIR;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        *why = "no codec vectors: " + folder +
               " is not a folder (set NUBRIX_CODEC_VECTORS to the vectors' folder)";
        return {};
    }
    return folder;
}

std::vector<std::uint8_t> ReadCodecVector(const std::string& folder, const std::string& name) {
    std::vector<std::uint8_t> out;
    gzFile file = gzopen((folder + "/" + name + ".gz").c_str(), "rb");
    if (file == nullptr) {
        return out;
    }
    std::uint8_t chunk[65536];
    int n = 0;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0) {
        out.insert(out.end(), chunk, chunk + n);
    }
    gzclose(file);
    return out;
}

std::vector<std::int16_t> ToSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Low byte first: 34 12 gives 0x1234 and FF FF gives -1. An odd last byte is dropped.
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return out;
}

bool CodecVectorsRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

double SegmentalSnr(const std::vector<std::int16_t>& signal,
                    const std::vector<std::int16_t>& decoded, std::size_t lag, std::size_t begin,
                    std::size_t end, std::size_t segmentSamples) {
    const std::size_t kSegment = segmentSamples;
    double sum = 0.0;
    int segments = 0;
    // Only whole segments count: with begin 0, end 400 and 160-sample segments, those at 0 and 160
    // are scored and the last 80 samples ignored. end must not exceed the signal's size, as only
    // decoded is checked here.
    for (std::size_t at = begin; at + kSegment <= end && at + lag + kSegment <= decoded.size();
         at += kSegment) {
        double power = 0.0;
        double noise = 0.0;
        for (std::size_t i = at; i < at + kSegment; ++i) {
            const double s = signal[i];
            const double e = s - decoded[i + lag];
            power += s * s;
            noise += e * e;
        }
        if (power <= 0.0) {
            continue;
        }
        // A constant 100 decoded as 90 scores 10 * log10(10000 / 100) = 20 dB; the floor on noise
        // keeps an exact match finite.
        sum += 10.0 * std::log10(power / std::max(noise, 1e-9));
        ++segments;
    }
    return segments > 0 ? sum / segments : 0.0;
}

}  // namespace nubrix::test
