/*
 * Runs each in-place sample converter over a small buffer and compares the resulting bytes, which
 * pins down byte order, truncation and saturation together. A table holds the buffers before and
 * after; one suite runs every row twice, once with its sample count and once with zero. A separate
 * test checks how far full-scale samples reach as floats.
 */
#include "audio/device/asio_sample_converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FloatBytes(std::initializer_list<float> values) {
    Bytes bytes;
    for (float value : values) {
        std::uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return bytes;
}

Bytes Int16Bytes(std::initializer_list<std::int16_t> values) {
    Bytes bytes;
    for (std::int16_t value : values) {
        // Low byte first, matching the little-endian layout the converters work on.
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

struct ConversionCase {
    const char* name;
    void (*convert)(void*, int);
    int samples;
    // Must have room for the wider format, since a converter gets only a pointer and a sample
    // count. Widening rows pad with 0xEE.
    Bytes before;
    Bytes after;  // the first bytes of the buffer afterwards

    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
    // bytes of the struct.
    friend void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }
};

// The divisor lies between the two full-scale magnitudes: 32767 becomes about 0.999985, while
// -32768 becomes about -1.000015, just past -1.
const float kHalfStep = static_cast<float>(32767.0 / 32767.49999);
const float kMinusFullStep = static_cast<float>(-32768.0 / 32767.49999);

// Several samples each, so that a walk in the wrong direction overwrites a sample
// before it is read.
const ConversionCase kCases[] = {
    {"Int32ToInt16",
     &Int32ToInt16InPlace,
     3,
     {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x80},
     {0x34, 0x12, 0xFF, 0x7F, 0x00, 0x80}},
    {"Int24ToInt16",
     &Int24ToInt16InPlace,
     3,
     {0x00, 0x34, 0x12, 0x99, 0xFF, 0x7F, 0x01, 0x00, 0x80},
     {0x34, 0x12, 0xFF, 0x7F, 0x00, 0x80}},
    {"Float32ToInt16", &Float32ToInt16InPlace, 5, FloatBytes({1.0f, -1.0f, 0.5f, -0.5f, 0.0f}),
     Int16Bytes({32767, -32767, 16383, -16383, 0})},
    {"Float32ToInt16BeyondFullScaleSaturates", &Float32ToInt16InPlace, 4,
     FloatBytes({1.5f, -2.0f, 1e30f, -1e30f}), Int16Bytes({32767, -32768, 32767, -32768})},
    {"Int16ToInt24",
     &Int16ToInt24InPlace,
     3,
     Bytes{0x34, 0x12, 0xFF, 0x7F, 0x00, 0x80, 0xEE, 0xEE, 0xEE},
     {0x00, 0x34, 0x12, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
    {"Int16ToInt32",
     &Int16ToInt32InPlace,
     3,
     Bytes{0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}},
    {"Int16ToFloat32", &Int16ToFloat32InPlace, 3,
     [] {
         Bytes bytes = Int16Bytes({32767, -32768, 0});
         // Three samples fill 6 bytes, but three floats need 12.
         bytes.resize(12, 0xEE);
         return bytes;
     }(),
     FloatBytes({kHalfStep, kMinusFullStep, 0.0f})},
};

class AsioSampleConverterTest : public ::testing::TestWithParam<ConversionCase> {};

// Narrowing cuts off instead of rounding: 0x12345678 becomes 0x1234, and 0.5f, scaled to about
// 16383.75, becomes 16383.
TEST_P(AsioSampleConverterTest, ConvertsInPlace) {
    const ConversionCase& c = GetParam();
    Bytes buffer = c.before;
    c.convert(buffer.data(), c.samples);
    // Only the converted bytes are compared; after narrowing, the rest of the buffer is left open.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.after.size()), c.after);
}

TEST_P(AsioSampleConverterTest, NoSamplesLeaveTheBufferUntouched) {
    const ConversionCase& c = GetParam();
    Bytes buffer = c.before;
    c.convert(buffer.data(), 0);
    EXPECT_EQ(buffer, c.before);
}

INSTANTIATE_TEST_SUITE_P(Conversions, AsioSampleConverterTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsioSampleConverterLimits, FullScaleFloatsStayWithinOneStepOfFullScale) {
    float values[] = {0, 0};
    std::int16_t samples[] = {32767, -32768};
    // Both samples sit in the first four bytes. Writing the first float before reading the second
    // sample would overwrite that sample, so widening has to run from the end.
    std::memcpy(values, samples, sizeof(samples));
    Int16ToFloat32InPlace(values, 2);
    EXPECT_LT(values[0], 1.0f);
    EXPECT_GT(values[0], 0.99998f);
    EXPECT_LT(values[1], -1.0f);
    // The exact quotient is about -1.0000153, which is some 4.7e-6 from the value given here and
    // just inside the tolerance.
    EXPECT_NEAR(values[1], -1.00002f, 5e-6f);
}

}  // namespace
