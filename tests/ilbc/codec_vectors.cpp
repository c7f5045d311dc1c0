/*
 * Locates the folder of codec vectors, unpacks gzip files from it and turns their bytes into
 * 16-bit samples. A missing folder yields nullopt with a reason, and a file that cannot be opened
 * yields an empty vector. The functions share no state; the caller passes the folder it was given
 * on to the reader.
 */
#include "codec_vectors.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <zlib.h>

namespace nubrix::test {

std::optional<std::string> CodecVectorsFolder(std::string& why) {
    const char* env = std::getenv("NUBRIX_CODEC_VECTORS");
    // An empty variable counts as unset.
    const std::string folder =
        env != nullptr && env[0] != '\0' ? env : NUBRIX_CODEC_VECTORS_DEFAULT;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / "manifest.json", error)) {
        why = "codec vectors not found in " + folder +
              " (set NUBRIX_CODEC_VECTORS to the folder holding manifest.json)";
        return std::nullopt;
    }
    return folder;
}

bool CodecVectorsRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::vector<std::uint8_t> ReadGzipVector(const std::string& folder, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    const std::string path = folder + "/" + name + ".gz";
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    std::uint8_t chunk[65536];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    gzclose(file);
    return bytes;
}

std::vector<std::int16_t> ToSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first on any host: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1.
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

}  // namespace nubrix::test
