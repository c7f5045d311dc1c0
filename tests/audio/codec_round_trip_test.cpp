// Every codec id through a transmit and a receive codec channel, as the audio threads
// use them: each rate the codec runs at, with the device at the codec rate (no
// converter), at another rate (converters), and as an 8-bit 8000 Hz device (the
// telephone board), with AES-256 on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/codec/audio_codec_channel.h"
#include "audio/codec/opus_codec.h"
#include "tests/audio/codec_signal.h"

namespace {

using nubrix::test::Db;
using nubrix::test::MeasureTone;

// 8-bit unsigned samples as an 8-bit device delivers them, on the converters' scale:
// a byte b stands for the 16-bit sample 257 b - 32768.
std::vector<std::uint8_t> To8Bit(const std::vector<short>& samples) {
    std::vector<std::uint8_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[i] = static_cast<std::uint8_t>((samples[i] + 32768) / 257);
    }
    return out;
}

std::vector<short> From8Bit(const std::uint8_t* bytes, std::size_t n) {
    std::vector<short> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<short>(bytes[i] * 257 - 32768);
    }
    return out;
}

enum class Family { kPcm, kSpeex, kOpus, kPjmedia };

struct CodecRow {
    BYTE id;
    WORD frameMs;
    Family family;
    std::vector<int> rates;
};

const CodecRow kCodecs[] = {
    {0, 20, Family::kPcm, {8000, 16000, 48000}},
    {1, 20, Family::kSpeex, {8000, 16000, 32000}},
    {2, 20, Family::kPjmedia, {16000}},
    {3, 20, Family::kPjmedia, {8000}},
    {4, 20, Family::kPjmedia, {8000}},
    {5, 20, Family::kPjmedia, {8000}},
    {6, 20, Family::kPjmedia, {8000}},
    {7, 20, Family::kPjmedia, {8000, 16000, 32000}},
    {8, 20, Family::kPjmedia, {16000}},
    {9, 5, Family::kPcm, {8000, 16000, 48000}},
    {10, 20, Family::kOpus, {8000, 16000, 48000}},
    {11, 5, Family::kOpus, {8000, 16000, 48000}},
    {12, 10, Family::kPcm, {8000, 16000, 48000}},
    {13, 20, Family::kPcm, {16000}},
    {200, 20, Family::kPcm, {16000}},
};

enum class Device { kCodecRate, kOtherRate, kEightBit };

struct RoundTripCase {
    BYTE id;
    WORD frameMs;
    Family family;
    int codecRate;
    Device device;

    int NativeRate() const {
        switch (device) {
            case Device::kCodecRate:
                return codecRate;
            case Device::kOtherRate:
                return codecRate == 48000 ? 16000 : 48000;
            case Device::kEightBit:
            default:
                return 8000;
        }
    }
    bool EightBit() const { return device == Device::kEightBit; }
    int FramesPerSecond() const { return 1000 / frameMs; }
    // Native frame in bytes: samples × 2 for 16-bit audio, the sample count (an even
    // number of bytes, in 16-bit units) for 8-bit audio.
    int NativeFrameBytes() const {
        const int samples = NativeRate() / FramesPerSecond();
        return EightBit() ? samples / 2 * 2 : samples * 2;
    }
    int NativeFrameSamples() const {
        return EightBit() ? NativeFrameBytes() : NativeFrameBytes() / 2;
    }
    int CodecFrameSamples() const { return codecRate / FramesPerSecond(); }
    // The payload of one frame; 0 where it varies with the signal.
    int PayloadBytes() const {
        switch (id) {
            case 2:
                return 160;  // G.722, 64 kbit/s
            case 4:
            case 5:
                return CodecFrameSamples();  // G.711, one byte per sample
            case 6:
                return 33;  // GSM 06.10
            case 8:
                return 60;  // G.722.1, 24 kbit/s
            default:
                return family == Family::kPcm ? CodecFrameSamples() * 2 : 0;
        }
    }
    // Samples go through unchanged: PCM with no change of rate.
    bool Exact() const { return family == Family::kPcm && NativeRate() == codecRate; }
};

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    const RoundTripCase& c = info.param;
    const char* device = c.device == Device::kCodecRate   ? "SameRate"
                         : c.device == Device::kOtherRate ? "Converted"
                                                          : "EightBit8k";
    return "Id" + std::to_string(c.id) + "_" + std::to_string(c.codecRate) + "Hz_" + device;
}

std::vector<RoundTripCase> AllCases() {
    std::vector<RoundTripCase> cases;
    for (const CodecRow& row : kCodecs) {
        for (const int rate : row.rates) {
            for (const Device device :
                 {Device::kCodecRate, Device::kOtherRate, Device::kEightBit}) {
                cases.push_back({row.id, row.frameMs, row.family, rate, device});
            }
        }
    }
    return cases;
}

const BYTE kKey[32] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45,
                       0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5,
                       0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// Set up as the transmit filter and the receive thread do.
struct ChannelPair {
    explicit ChannelPair(const RoundTripCase& c) : tx(c.id), rx(c.id) {
        const int bytesPerSample = c.EightBit() ? 1 : 2;
        tx.SetEncodedAudioFormat(1, 2, c.codecRate);
        tx.SetNativeAudioFormat(1, bytesPerSample, c.NativeRate());
        tx.SetEncryption(2, kKey, sizeof kKey);
        tx.InitializeEncoder();
        rx.SetEncodedAudioFormat(1, 2, c.codecRate);
        rx.SetNativeAudioFormat(1, bytesPerSample, c.NativeRate());
        rx.InitializeDecoder();
        rx.SetEncryption(2, kKey, sizeof kKey);
    }
    CAudioCodecChannel tx;
    CAudioCodecChannel rx;
};

// The device's frames of a tone: 16-bit samples, or 8-bit samples packed two to a
// 16-bit unit.
struct DeviceSignal {
    DeviceSignal(const RoundTripCase& c, double seconds) {
        samples = nubrix::test::Sine(c.NativeRate(), kFrequency, kAmplitude,
                                     static_cast<std::size_t>(c.NativeRate() * seconds));
        if (c.EightBit()) {
            const std::vector<std::uint8_t> bytes = To8Bit(samples);
            samples = From8Bit(bytes.data(), bytes.size());  // what 8 bits keep
            units.resize((bytes.size() + 1) / 2);
            std::memcpy(units.data(), bytes.data(), bytes.size());
        } else {
            units = samples;
        }
    }
    static constexpr double kFrequency = 500;
    static constexpr double kAmplitude = 8000;
    std::vector<short> samples;  // as 16-bit values, for comparison
    std::vector<short> units;    // as handed to Encode
};

class CodecRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTripTest, ToneSurvivesWithTheFrameSizesOfItsCodec) {
    const RoundTripCase& c = GetParam();
    ChannelPair pair(c);
    ASSERT_EQ(pair.tx.GetFrameMs(), c.frameMs);
    ASSERT_EQ(pair.tx.GetNativeFrameBytes(), c.NativeFrameBytes());
    ASSERT_EQ(pair.rx.GetNativeFrameSamples() * 2, c.NativeFrameBytes());

    constexpr double kSeconds = 1.5;
    DeviceSignal signal(c, kSeconds);
    const int frameUnits = c.NativeFrameBytes() / 2;
    const int frames = static_cast<int>(kSeconds * c.FramesPerSecond());
    std::vector<short> decoded;
    std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
    // libsamplerate fills its history first: until then a converter's frames come out
    // short, which the codec reports and drops. Allowed for the first 100 ms only.
    const int warmUpFrames = c.NativeRate() != c.codecRate ? c.FramesPerSecond() / 10 : 0;
    int framesDecoded = 0;
    for (int f = 0; f < frames; ++f) {
        const bool warmingUp = f < warmUpFrames;
        std::vector<short> frame(signal.units.begin() + f * frameUnits,
                                 signal.units.begin() + (f + 1) * frameUnits);
        // The transmit thread's room is one native frame.
        int length = c.NativeFrameBytes();
        pair.tx.Encode(frame.data(), frameUnits, payload.data(), &length);
        if (length == 0 && warmingUp) {
            continue;  // nothing to send
        } else if (c.PayloadBytes() != 0) {
            ASSERT_EQ(length, c.PayloadBytes()) << "frame " << f;
        } else {
            ASSERT_GT(length, 0) << "frame " << f;
            ASSERT_LE(length, std::min(COpusCodec::kMaxPayloadBytes, c.NativeFrameBytes()));
        }

        // Exactly the room the receive thread states, so that ASan sees any overrun.
        std::vector<BYTE> out(static_cast<std::size_t>(c.NativeFrameBytes()));
        int count = c.NativeFrameBytes();
        const int result =
            pair.rx.Decode(payload.data(), length, reinterpret_cast<short*>(out.data()), &count);
        ASSERT_EQ(result, 1) << "frame " << f;
        if (count == 0 && warmingUp) {
            continue;
        }
        ASSERT_EQ(count, c.NativeFrameBytes()) << "frame " << f;
        ++framesDecoded;
        if (c.EightBit()) {
            const std::vector<short> wide = From8Bit(out.data(), out.size());
            decoded.insert(decoded.end(), wide.begin(), wide.end());
        } else {
            const short* s = reinterpret_cast<const short*>(out.data());
            decoded.insert(decoded.end(), s, s + out.size() / 2);
        }
    }
    ASSERT_GE(framesDecoded, frames - warmUpFrames);
    if (c.Exact()) {
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), signal.samples.begin()));
        return;
    }
    // The last half second: a whole number of periods, well past any codec delay.
    const std::size_t window = static_cast<std::size_t>(c.NativeRate() / 2);
    const auto m = MeasureTone(decoded.data() + decoded.size() - window, window, c.NativeRate(),
                               DeviceSignal::kFrequency);
    const double levelDb = Db(m.amplitude / DeviceSignal::kAmplitude);
    RecordProperty("level_db", std::to_string(levelDb));
    RecordProperty("purity", std::to_string(m.purity));
    // Resampling and 8-bit samples alone keep the tone nearly intact (within 0.5 dB,
    // 99 % of the energy at 500 Hz); the lossy codecs keep its frequency (95 % of the
    // energy at 500 Hz) and its level within 2 dB. Measured: within 0.9 dB and 98.8 %.
    if (c.family == Family::kPcm) {
        EXPECT_NEAR(levelDb, 0, 0.5);
        EXPECT_GT(m.purity, 0.99);
    } else {
        EXPECT_NEAR(levelDb, 0, 2);
        EXPECT_GT(m.purity, 0.95);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodecs, CodecRoundTripTest, ::testing::ValuesIn(AllCases()), CaseName);

// Payloads the network may deliver: lost, empty, random, longer than any codec frame
// and as long as a datagram allows. Nothing is read or written out of bounds (ASan),
// and the result is that of the codec's family.
TEST(CodecChannelDecodeTest, LostEmptyOversizedAndMalformedPayloads) {
    std::mt19937 random(11);
    auto noise = [&](std::size_t n) {
        std::vector<BYTE> bytes(n);
        for (BYTE& b : bytes) {
            b = static_cast<BYTE>(random());
        }
        return bytes;
    };
    // The largest payload one 1,948-byte datagram carries, and more than any buffer.
    const std::vector<std::vector<BYTE>> payloads = {
        {}, noise(1), noise(37), noise(1936), noise(5000)};
    for (const CodecRow& row : kCodecs) {
        for (const Device device : {Device::kCodecRate, Device::kOtherRate, Device::kEightBit}) {
            const RoundTripCase c{row.id, row.frameMs, row.family, row.rates.back(), device};
            SCOPED_TRACE(CaseName({c, 0}));
            ChannelPair pair(c);
            const int frameBytes = c.NativeFrameBytes();

            // A run of lost frames: the codecs that conceal give a frame each (once a
            // converter has its history), the others nothing.
            std::vector<BYTE> out(static_cast<std::size_t>(frameBytes));
            int count = 0;
            int result = 0;
            for (int lost = 0; lost < c.FramesPerSecond() / 5; ++lost) {
                count = frameBytes;
                result = pair.rx.Decode(nullptr, 0, reinterpret_cast<short*>(out.data()), &count);
            }
            switch (c.family) {
                case Family::kSpeex:
                case Family::kOpus:
                    EXPECT_EQ(result, 1);
                    EXPECT_EQ(count, frameBytes);
                    break;
                case Family::kPcm:
                    EXPECT_EQ(result, 1);
                    EXPECT_EQ(count, 0);
                    break;
                default:
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(count, 0);
                    break;
            }

            for (const std::vector<BYTE>& payload : payloads) {
                SCOPED_TRACE(payload.size());
                // Its own buffer, exactly as long as the payload.
                const std::unique_ptr<BYTE[]> data(
                    new BYTE[std::max<std::size_t>(payload.size(), 1)]);
                std::copy(payload.begin(), payload.end(), data.get());
                std::vector<BYTE> frame(static_cast<std::size_t>(frameBytes));
                int n = frameBytes;
                const int r = pair.rx.Decode(data.get(), static_cast<int>(payload.size()),
                                             reinterpret_cast<short*>(frame.data()), &n);
                EXPECT_TRUE(r == 0 || r == 1);
                EXPECT_GE(n, 0);
                EXPECT_LE(n, frameBytes);
            }
        }
    }
}

}  // namespace
