// The integer operations the codec's bit-exact paths are written in: 16-bit and 32-bit
// saturation, the saturating multiply-accumulate and the rounding to the upper half.
#pragma once

#include <cstdint>

namespace nubrix::g7221 {

inline std::int16_t Sat16(std::int64_t x) {
    return static_cast<std::int16_t>(x > 32767 ? 32767 : (x < -32768 ? -32768 : x));
}

inline std::int32_t Sat32(std::int64_t x) {
    constexpr std::int64_t kMax = 2147483647;
    return static_cast<std::int32_t>(x > kMax ? kMax : (x < -kMax - 1 ? -kMax - 1 : x));
}

inline std::int16_t Neg16(std::int16_t x) {
    return x == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-x);
}

inline std::int16_t Abs16(std::int16_t x) {
    return x < 0 ? Neg16(x) : x;
}

// acc + 2ab, saturated; 2ab itself saturates only for a = b = -32768.
inline std::int32_t Mac(std::int32_t acc, std::int16_t a, std::int16_t b) {
    const std::int64_t product = Sat32(2 * static_cast<std::int64_t>(a) * b);
    return Sat32(static_cast<std::int64_t>(acc) + product);
}

// The upper 16 bits of x, rounded; saturates near the top instead of wrapping.
inline std::int16_t Round16(std::int32_t x) {
    return static_cast<std::int16_t>(Sat32(static_cast<std::int64_t>(x) + 32768) >> 16);
}

inline std::int16_t MulQ15(std::int16_t a, std::int16_t b) {
    return Sat16((static_cast<std::int32_t>(a) * b) >> 15);
}

}  // namespace nubrix::g7221
