/*
 * Holds the Opus codec against libopus itself: its packets go to a plain libopus decoder, and its
 * own decoder gets packets that are lost, too long or broken. A codec takes its formats first,
 * then a coder is initialized, then frames pass through. One variable carries lengths both ways:
 * Encode gets the room in bytes and gives back the payload's bytes, while Decode gets the room in
 * bytes and gives back samples, so 1920 comes back as 960.
 */
#include "audio/codec/opus_codec.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "tests/audio/codec_signal.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::Db;
using nubrix::test::DebugOutputCapture;
using nubrix::test::MeasureTone;
using nubrix::test::Sine;

// Builds a mono codec of 2-byte samples with its formats set but no coder initialized, so that the
// caller can still call EnableVbr before InitializeEncoder. Where the two rates differ, a
// converter works between them.
std::unique_ptr<COpusCodec> MakeCodec(WORD frameMs, int codecRate, int nativeRate) {
    auto codec = std::make_unique<COpusCodec>(frameMs);
    codec->SetEncodedAudioFormat(1, 2, codecRate);
    codec->SetNativeAudioFormat(1, 2, nativeRate);
    return codec;
}

std::vector<BYTE> EncodeFrame(COpusCodec& codec, const short* frame, int samples,
                              int room = COpusCodec::kMaxPayloadBytes) {
    std::vector<short> input(frame, frame + samples);
    // The buffer has exactly `room` bytes, so a write beyond the length handed to Encode leaves
    // the allocation, where ASan can see it. A returned length of 0 gives an empty packet.
    std::vector<BYTE> out(static_cast<std::size_t>(room));
    int length = room;
    codec.Encode(input.data(), samples, out.data(), &length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

struct OpusDecoderDeleter {
    void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
};
std::unique_ptr<OpusDecoder, OpusDecoderDeleter> PlainDecoder(int rate) {
    int error = 0;
    return std::unique_ptr<OpusDecoder, OpusDecoderDeleter>(opus_decoder_create(rate, 1, &error));
}

struct RateCase {
    WORD frameMs;
    // The rate asked for, which the codec may replace: 32000 becomes 48000, so a 20 ms frame has
    // 48000 * 20 / 1000 = 960 samples. The test uses the resulting rate as the native one, which
    // keeps a converter out of the path.
    int configuredRate;
    int codecRate;
    int frameSamples;
};

class OpusRateTest : public ::testing::TestWithParam<RateCase> {};

// Interop: every packet is a plain Opus packet of one frame, which libopus decodes
// back to the tone.
TEST_P(OpusRateTest, PacketsDecodeWithPlainLibopus) {
    const RateCase& c = GetParam();
    auto codec = MakeCodec(c.frameMs, c.configuredRate, c.codecRate);
    EXPECT_EQ(codec->GetCodecSampleRate(), c.codecRate);
    EXPECT_EQ(codec->GetCodecSamplesPerFrame(), c.frameSamples);
    codec->InitializeEncoder();
    auto decoder = PlainDecoder(c.codecRate);
    ASSERT_TRUE(decoder);

    const std::vector<short> tone =
        Sine(c.codecRate, 500, 8000, static_cast<std::size_t>(c.codecRate));
    std::vector<short> decoded;
    std::vector<short> pcm(static_cast<std::size_t>(c.frameSamples));
    for (std::size_t at = 0; at + c.frameSamples <= tone.size(); at += c.frameSamples) {
        const std::vector<BYTE> packet = EncodeFrame(*codec, tone.data() + at, c.frameSamples);
        ASSERT_FALSE(packet.empty());
        ASSERT_LE(packet.size(), 1500u);
        ASSERT_EQ(opus_packet_get_nb_frames(packet.data(), static_cast<opus_int32>(packet.size())),
                  1);
        ASSERT_EQ(opus_packet_get_samples_per_frame(packet.data(), c.codecRate), c.frameSamples);
        ASSERT_EQ(opus_decode(decoder.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                              pcm.data(), c.frameSamples, 0),
                  c.frameSamples);
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    // The last half second is measured, so that the coder's start-up counts neither in the level
    // nor in the purity.
    const std::size_t half = static_cast<std::size_t>(c.codecRate / 2);
    const auto m = MeasureTone(decoded.data() + decoded.size() - half, half, c.codecRate, 500);
    EXPECT_NEAR(Db(m.amplitude / 8000), 0, 1);
    EXPECT_GT(m.purity, 0.95);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, OpusRateTest,
    ::testing::Values(RateCase{20, 48000, 48000, 960}, RateCase{20, 32000, 48000, 960},
                      RateCase{20, 16000, 16000, 320}, RateCase{20, 8000, 8000, 160},
                      RateCase{20, 24000, 24000, 480}, RateCase{5, 48000, 48000, 240},
                      RateCase{5, 12000, 12000, 60}));

// Constant bit rate gives packets of one size; VBR lets them follow the signal.
TEST(OpusCodecTest, VbrSetBeforeInitializationReachesTheEncoder) {
    std::vector<short> signal = Sine(48000, 500, 8000, 48000);
    for (std::size_t i = 24000; i < signal.size(); ++i) {
        // From the middle on, the tone shrinks to a fiftieth under values from -1000 to 1000,
        // which gives VBR a second kind of signal. The sum is done in std::size_t, where a
        // negative result wraps, and the cast to short brings it back: at i = 24001 the remainder
        // is 935, which adds 935 - 1000 = -65.
        signal[i] = static_cast<short>(signal[i] / 50 + ((i * 7919) % 2001) - 1000);
    }
    for (const bool vbr : {false, true}) {
        auto codec = MakeCodec(20, 48000, 48000);
        if (vbr) {
            codec->EnableVbr();
        }
        codec->InitializeEncoder();
        // Keeps the distinct sizes of the 50 packets: constant bit rate must leave one, VBR at
        // least four.
        std::set<std::size_t> sizes;
        for (std::size_t at = 0; at + 960 <= signal.size(); at += 960) {
            sizes.insert(EncodeFrame(*codec, signal.data() + at, 960).size());
        }
        if (vbr) {
            EXPECT_GT(sizes.size(), 3u);
        } else {
            EXPECT_EQ(sizes.size(), 1u);
        }
    }
}

TEST(OpusCodecTest, LostFrameIsConcealedAsExactlyOneFrame) {
    auto codec = MakeCodec(20, 48000, 48000);
    codec->InitializeDecoder();
    std::vector<short> out(960 * 2);
    int count = 1920;
    // No data stands for a lost frame. The buffer could take two frames, but the 1920 bytes
    // announced are one.
    EXPECT_EQ(codec->Decode(nullptr, 0, out.data(), &count), 1);
    EXPECT_EQ(count, 960);
    EXPECT_EQ(codec->GetDecodedByteCount(), 1920u);
}

// The receive thread resets the decoder at every audio stop: what follows decodes as
// with a new decoder.
TEST(OpusCodecTest, InitializeDecoderAgainStartsAfresh) {
    auto tx = MakeCodec(20, 48000, 48000);
    tx->InitializeEncoder();
    const std::vector<short> tone = Sine(48000, 500, 8000, 960 * 20);
    std::vector<std::vector<BYTE>> packets;
    for (int f = 0; f < 20; ++f) {
        packets.push_back(EncodeFrame(*tx, tone.data() + f * 960, 960));
    }
    auto rx = MakeCodec(20, 48000, 48000);
    rx->InitializeDecoder();
    std::vector<short> out(1920);
    for (int f = 0; f < 10; ++f) {
        int count = 3840;
        rx->Decode(packets[f].data(), static_cast<int>(packets[f].size()), out.data(), &count);
    }
    // From here both decoders start at packet 10 with no history. Samples that match exactly show
    // that nothing of packets 0 to 9 is left in the codec.
    rx->InitializeDecoder();
    auto fresh = PlainDecoder(48000);
    std::vector<short> expected(1920);
    for (int f = 10; f < 20; ++f) {
        int count = 3840;
        rx->Decode(packets[f].data(), static_cast<int>(packets[f].size()), out.data(), &count);
        ASSERT_EQ(opus_decode(fresh.get(), packets[f].data(),
                              static_cast<opus_int32>(packets[f].size()), expected.data(), 1920, 0),
                  960);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + 960, out.begin())) << f;
    }
}

// A 40 ms packet for a 20 ms codec: libopus decodes both frames, the codec delivers
// the first.
class OpusLongPacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
        ASSERT_EQ(error, OPUS_OK);
        m_tone = Sine(48000, 500, 8000, 1920);
        m_packet.resize(1500);
        const int n =
            opus_encode(encoder, m_tone.data(), 1920, m_packet.data(), static_cast<int>(1500));
        // Destroyed before the length is checked, since a failed ASSERT returns from SetUp at once
        // and would leak the encoder.
        opus_encoder_destroy(encoder);
        ASSERT_GT(n, 0);
        m_packet.resize(static_cast<std::size_t>(n));
        // What libopus itself makes of the packet's first 20 ms.
        auto decoder = PlainDecoder(48000);
        // libopus gives an error when the room is less than the whole packet, so the reference is
        // decoded in full and then cut to its first 960 samples.
        m_reference.resize(1920);
        ASSERT_EQ(opus_decode(decoder.get(), m_packet.data(), n, m_reference.data(), 1920, 0),
                  1920);
        m_reference.resize(960);
    }

    std::vector<short> m_tone;
    std::vector<BYTE> m_packet;
    std::vector<short> m_reference;
};

TEST_F(OpusLongPacketTest, WithAConverterTheMismatchIsTracedAndTheFirstFrameDelivered) {
    // One 20 ms frame is 960 samples on the codec's side and 320 samples, or 640 bytes, on the
    // native side.
    auto codec = MakeCodec(20, 48000, 16000);
    codec->InitializeDecoder();
    std::vector<short> out(320);
    // The resampler needs a few frames of history before it gives whole frames.
    for (int f = 0; f < 5; ++f) {
        int count = 640;
        codec->Decode(nullptr, 0, out.data(), &count);
    }
    // Set up after the warm-up, so that the trace checked below comes from the long packet.
    DebugOutputCapture capture;
    int count = 640;
    EXPECT_EQ(codec->Decode(m_packet.data(), static_cast<int>(m_packet.size()), out.data(), &count),
              1);
    EXPECT_EQ(count, 320);
    EXPECT_TRUE(
        capture.Contains("***ERROR***: Sample Rate decoded 1920 samples instead of  960 "
                         "samples"));
}

// The output holds one frame as the caller says: the second frame must not land
// behind it (ASan watches the exact-size buffer).
TEST_F(OpusLongPacketTest, WithoutAConverterOnlyTheFirstFrameReachesTheOutput) {
    auto codec = MakeCodec(20, 48000, 48000);
    codec->InitializeDecoder();
    std::vector<short> out(960);
    int count = 1920;
    EXPECT_EQ(codec->Decode(m_packet.data(), static_cast<int>(m_packet.size()), out.data(), &count),
              1);
    EXPECT_EQ(count, 960);
    // An exact match can be asked for because both decoders are new and take this packet as their
    // first.
    EXPECT_EQ(out, m_reference);
}

TEST(OpusCodecTest, BrokenPacketsAreTracedAndStillDeliverAFrame) {
    auto codec = MakeCodec(20, 48000, 48000);
    codec->InitializeDecoder();
    // A code 3 packet announcing 63 frames, and one frame longer than a packet may be.
    const std::vector<std::vector<BYTE>> broken = {{0x03, 0xFF}, std::vector<BYTE>(3000, 0x7C)};
    for (const std::vector<BYTE>& packet : broken) {
        // A new capture for each packet, so that the first one's trace can't satisfy the check for
        // the second. The codec is shared, so the second packet also tests decoding after a
        // failure.
        DebugOutputCapture capture;
        std::vector<short> out(960);
        int count = 1920;
        EXPECT_EQ(codec->Decode(packet.data(), static_cast<int>(packet.size()), out.data(), &count),
                  1);
        EXPECT_EQ(count, 960);
        EXPECT_TRUE(capture.Contains("ERROR: OPUS failed to decode packet!!!"));
    }
}

// The payload never exceeds the room the caller gives.
TEST(OpusCodecTest, PacketFitsTheCallersRoom) {
    auto codec = MakeCodec(20, 48000, 48000);
    codec->InitializeEncoder();
    const std::vector<short> tone = Sine(48000, 500, 8000, 960 * 5);
    for (int f = 0; f < 5; ++f) {
        // 40 bytes for 20 ms allow 40 * 8 * 50 = 16000 bits a second; the encoder has to keep to
        // that and still give a packet.
        const std::vector<BYTE> packet = EncodeFrame(*codec, tone.data() + f * 960, 960, 40);
        EXPECT_GT(packet.size(), 0u);
        EXPECT_LE(packet.size(), 40u);
    }
}

// 44100 Hz is no Opus rate: both coders fail to be created, with libopus's reason.
TEST(OpusCodecTest, RateOpusRefusesLeavesNoCoder) {
    DebugOutputCapture capture;
    auto codec = MakeCodec(20, 44100, 44100);
    codec->InitializeEncoder();
    codec->InitializeDecoder();
    EXPECT_TRUE(
        capture.Contains(std::string("Cannot create encoder: ") + opus_strerror(OPUS_BAD_ARG)));
    EXPECT_TRUE(
        capture.Contains(std::string("Cannot create decoder: ") + opus_strerror(OPUS_BAD_ARG)));
    std::vector<short> frame(882, 1000);
    std::vector<BYTE> out(1500);
    int length = 1500;
    codec->Encode(frame.data(), 882, out.data(), &length);
    // Without an encoder the length has to come back as 0; left at 1500, it would pass for a full
    // payload.
    EXPECT_EQ(length, 0);
    int count = 1764;
    // A broken packet still returns 1 with a frame, but a missing decoder returns 0 and no
    // samples.
    EXPECT_EQ(codec->Decode(out.data(), 10, frame.data(), &count), 0);
    EXPECT_EQ(count, 0);
}

}  // namespace
