// The narrowing loops run forward (16-bit sample i never overtakes its source), the
// widening ones backward (every 16-bit sample is read before its place is written).
// Bytes are moved with memcpy: a packed 24-bit buffer has no alignment to rely on.
#include "audio/device/asio_sample_converters.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr double kFloatScale = 32767.49999;

std::int16_t Int16At(const std::uint8_t* bytes, int i) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, sizeof(sample));
    return sample;
}

void PutInt16(std::uint8_t* bytes, int i, std::int16_t sample) {
    std::memcpy(bytes + 2 * i, &sample, sizeof(sample));
}

}  // namespace

void Int32ToInt16InPlace(void* buffer, int samples) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < samples; ++i) {
        const std::uint8_t low = bytes[4 * i + 2];
        const std::uint8_t high = bytes[4 * i + 3];
        bytes[2 * i] = low;
        bytes[2 * i + 1] = high;
    }
}

void Int24ToInt16InPlace(void* buffer, int samples) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < samples; ++i) {
        const std::uint8_t low = bytes[3 * i + 1];
        const std::uint8_t high = bytes[3 * i + 2];
        bytes[2 * i] = low;
        bytes[2 * i + 1] = high;
    }
}

void Float32ToInt16InPlace(void* buffer, int samples) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < samples; ++i) {
        float x;
        std::memcpy(&x, bytes + 4 * i, sizeof(x));
        double scaled = static_cast<double>(x) * kFloatScale;
        // Saturate what lies beyond the 16-bit range (and NaN, which becomes 0).
        if (!(scaled > -32768.0)) {
            scaled = scaled != scaled ? 0.0 : -32768.0;
        } else if (scaled > 32767.0) {
            scaled = 32767.0;
        }
        PutInt16(bytes, i, static_cast<std::int16_t>(scaled));
    }
}

void Int16ToInt24InPlace(void* buffer, int samples) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = samples - 1; i >= 0; --i) {
        const std::uint8_t low = bytes[2 * i];
        const std::uint8_t high = bytes[2 * i + 1];
        bytes[3 * i] = 0;
        bytes[3 * i + 1] = low;
        bytes[3 * i + 2] = high;
    }
}

void Int16ToInt32InPlace(void* buffer, int samples) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = samples - 1; i >= 0; --i) {
        const std::int32_t wide = static_cast<std::int32_t>(Int16At(bytes, i)) * 65536;
        std::memcpy(bytes + 4 * i, &wide, sizeof(wide));
    }
}

void Int16ToFloat32InPlace(void* buffer, int samples) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = samples - 1; i >= 0; --i) {
        const float x = static_cast<float>(static_cast<double>(Int16At(bytes, i)) / kFloatScale);
        std::memcpy(bytes + 4 * i, &x, sizeof(x));
    }
}
