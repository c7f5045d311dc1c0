#include "audio/codec/pjlib_audio_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio/codec_signal.h"
#include "tests/support/debug_output_capture.h"

namespace {

// G.711 from the ITU-T software tools (G.191), 16-bit left-justified samples.
BYTE UlawCompress(int linear) {
    // The 16-bit sample is reduced to a 14-bit magnitude plus a bias of 33. Negative values use
    // the complement, not negation, so -32768 stays in range. For 1000 this gives 250 + 33 = 283.
    int absno = linear < 0 ? ((~linear) >> 2) + 33 : (linear >> 2) + 33;
    if (absno > 0x1FFF) {
        absno = 0x1FFF;
    }
    // The segment grows by one for each doubling above 63. For 283, the shift by 6 leaves 4, which
    // takes three more halvings to reach 0, so the segment is 4.
    int segno = 1;
    for (int i = absno >> 6; i != 0; i >>= 1) {
        ++segno;
    }
    // Segment and step are stored inverted. For 283 the high part is 8 - 4 = 4 and the low part 15
    // - 1 = 14, giving 0x4E, and the sign bit makes it 0xCE.
    const int high = 8 - segno;
    const int low = 0x0F - ((absno >> segno) & 0x0F);
    int code = (high << 4) | low;
    if (linear >= 0) {
        code |= 0x80;
    }
    return static_cast<BYTE>(code);
}

int UlawExpand(BYTE code) {
    const int sign = code < 0x80 ? -1 : 1;
    // The complement is taken as an int and has high bits set, so each use below masks it.
    int mantissa = ~code;
    const int exponent = (mantissa >> 4) & 0x07;
    const int segment = exponent + 1;
    mantissa &= 0x0F;
    const int step = 4 << segment;
    // The half step puts the result in the middle of its interval, and 4 * 33 removes the
    // encoder's bias at 16-bit scale. Code 0xCE has exponent 3 and mantissa 1: 1024 + 64 + 32 -
    // 132 = 988, for an original 1000.
    return sign * ((0x80 << exponent) + step * mantissa + step / 2 - 4 * 33);
}

BYTE AlawCompress(int linear) {
    // Twelve bits of magnitude remain, without a bias. The complement again keeps -32768 in range,
    // at 2047.
    int ix = linear < 0 ? (~linear) >> 4 : linear >> 4;
    // Values up to 15 are their own code. Larger ones are halved until they fit 16 to 31: 1000
    // becomes 62, then 31 with exponent 2, which packs to 15 + 32 = 0x2F.
    if (ix > 15) {
        int exponent = 1;
        while (ix > 16 + 15) {
            ix >>= 1;
            ++exponent;
        }
        ix -= 16;
        ix += exponent << 4;
    }
    if (linear >= 0) {
        ix |= 0x80;
    }
    // Even bits are inverted in the transmitted code: 0x2F with the sign bit is 0xAF, and the XOR
    // gives 0xFA.
    return static_cast<BYTE>(ix ^ 0x55);
}

int AlawExpand(BYTE code) {
    const int ix = (code ^ 0x55) & 0x7F;
    const int exponent = ix >> 4;
    int mantissa = ix & 0x0F;
    // Every segment but the lowest has an implied leading bit, worth 16, which the encoder
    // subtracted.
    if (exponent > 0) {
        mantissa += 16;
    }
    // The 8 is half a step. Code 0xFA has exponent 2 and mantissa 31: 31 * 16 + 8 = 504, doubled
    // once to 1008.
    mantissa = (mantissa << 4) + 8;
    if (exponent > 1) {
        mantissa <<= exponent - 1;
    }
    return code > 127 ? mantissa : -mantissa;
}

// A pjmedia codec set up as the audio threads set theirs up.
struct PjSetup {
    // With encoder false the object is set up for the receiving side. The frame is fixed at 20 ms,
    // which is why the tests use rate / 50 as the frame size.
    PjSetup(const char* name, int codecRate, int nativeRate, bool encoder = true)
        : codec(name, 20) {
        codec.SetEncodedAudioFormat(1, 2, codecRate);
        codec.SetNativeAudioFormat(1, 2, nativeRate);
        if (encoder) {
            codec.InitializeEncoder();
        } else {
            codec.InitializeDecoder();
        }
    }
    // Encodes one frame; the payload is empty when encoding failed.
    std::vector<BYTE> Encode(std::vector<short> frame, int capacity = 1500) {
        // The buffer is 64 bytes longer than the capacity Encode is told. The resize below then
        // relies on the length written back, which is 0 after a failure.
        std::vector<BYTE> payload(static_cast<size_t>(capacity) + 64, 0);
        int length = capacity;
        codec.Encode(frame.data(), static_cast<int>(frame.size()), payload.data(), &length);
        payload.resize(static_cast<size_t>(length));
        return payload;
    }
    // Decodes one payload (sized exactly, so that a read past it shows) into a frame.
    std::vector<short> Decode(const std::vector<BYTE>& payload, int* result = nullptr) {
        std::vector<short> output(2 * 1920, 0);
        // Offers room for two frames, so a codec that returns too many samples can be noticed by
        // the size of the result.
        int count = 2 * codec.GetNativeFrameSamples();
        // An empty payload is passed as a null pointer, the way a lost frame is reported.
        const int r = codec.Decode(payload.empty() ? nullptr : payload.data(),
                                   static_cast<int>(payload.size()), output.data(), &count);
        if (result != nullptr) {
            *result = r;
        }
        output.resize(static_cast<size_t>(count));
        return output;
    }
    CPjlibAudioCodec codec;
};

TEST(PjlibAudioCodecTest, G711BytesMatchTheItuTables) {
    const int samples[] = {0,     1,    -1,    2,     -2,     100,   -90,    1000,  -1000, 4000,
                           -4000, 8158, -8159, 12345, -12345, 30000, -30000, 32767, -32768};
    struct Law {
        const char* name;
        BYTE (*compress)(int);
    };
    const Law laws[] = {{"PCMU", UlawCompress}, {"PCMA", AlawCompress}};
    // Known codes for silence, straight from the tables.
    EXPECT_EQ(UlawCompress(0), 0xFF);
    // Sample 0 has magnitude 0 and just the sign bit, 0x80, and 0x80 ^ 0x55 is 0xD5. These fixed
    // values check the reference functions themselves before the codec is compared with them.
    EXPECT_EQ(AlawCompress(0), 0xD5);
    EXPECT_EQ(UlawCompress(32767), 0x80);
    EXPECT_EQ(AlawCompress(32767), 0xAA);
    for (const Law& law : laws) {
        PjSetup setup(law.name, 8000, 8000);
        ASSERT_TRUE(setup.codec.HasInstance());
        for (int sample : samples) {
            // G.711 codes each sample on its own, so a constant frame must give the same byte
            // throughout. The last byte is checked too, because it belongs to the second 10 ms
            // frame.
            const auto payload = setup.Encode(std::vector<short>(160, static_cast<short>(sample)));
            ASSERT_EQ(payload.size(), 160u) << law.name;
            EXPECT_EQ(payload[0], law.compress(sample)) << law.name << " " << sample;
            EXPECT_EQ(payload[159], law.compress(sample)) << law.name << " " << sample;
        }
    }
}

// Every code decodes to the table's value; a 160-byte payload is two 10 ms frames and
// the second lands right behind the first.
TEST(PjlibAudioCodecTest, G711DecodesEveryCode) {
    struct Law {
        const char* name;
        int (*expand)(BYTE);
    };
    const Law laws[] = {{"PCMU", UlawExpand}, {"PCMA", AlawExpand}};
    for (const Law& law : laws) {
        PjSetup setup(law.name, 8000, 8000, false);
        // A payload holds 160 codes, so two overlapping runs, 0 to 159 and 96 to 255, are needed
        // to reach all 256.
        for (int start : {0, 96}) {
            std::vector<BYTE> payload(160);
            for (int i = 0; i < 160; ++i) {
                payload[static_cast<size_t>(i)] = static_cast<BYTE>(start + i);
            }
            int result = -1;
            const auto frame = setup.Decode(payload, &result);
            EXPECT_EQ(result, 1);
            ASSERT_EQ(frame.size(), 160u);
            for (int i = 0; i < 160; ++i) {
                EXPECT_EQ(frame[static_cast<size_t>(i)], law.expand(static_cast<BYTE>(start + i)))
                    << law.name << " code " << start + i;
            }
        }
        // The counter adds up over both runs: 2 payloads of 160 samples at 2 bytes each.
        EXPECT_EQ(setup.codec.GetDecodedByteCount(), 640u);
    }
}

// A sine through encoder and decoder: frequency by zero crossings within 1 %, level by
// Goertzel within the codec's tolerance, after the first frames of codec delay.
TEST(PjlibAudioCodecTest, RoundTripKeepsASine) {
    struct Case {
        const char* name;
        int rate;
        double frequency;
        double levelDb;
        size_t payloadBytes;  // 0: variable
    };
    // The tolerance follows the codec: 0.5 dB for G.711, which stays close to the waveform, and 3
    // dB for the speech coders GSM and Speex.
    const Case cases[] = {{"PCMU", 8000, 1000.0, 0.5, 160},  {"PCMA", 8000, 1000.0, 0.5, 160},
                          {"G722", 16000, 1000.0, 1.0, 160}, {"GSM", 8000, 500.0, 3.0, 33},
                          {"SPEEX", 8000, 500.0, 3.0, 0},    {"SPEEX", 16000, 1000.0, 3.0, 0},
                          {"SPEEX", 32000, 1000.0, 3.0, 0}};
    for (const Case& c : cases) {
        PjSetup transmit(c.name, c.rate, c.rate);
        PjSetup receive(c.name, c.rate, c.rate, false);
        ASSERT_TRUE(transmit.codec.HasInstance()) << c.name;
        const int samples = c.rate / 50;
        // Carried from frame to frame, so the sine runs on without a jump at each 20 ms boundary.
        double phase = 0.0;
        std::vector<short> collected;
        for (int frame = 0; frame < 50; ++frame) {
            const auto payload = transmit.Encode(
                nubrix::test::SineFrame(samples, c.frequency, c.rate, 8000.0, phase));
            ASSERT_FALSE(payload.empty()) << c.name;
            if (c.payloadBytes != 0) {
                EXPECT_EQ(payload.size(), c.payloadBytes) << c.name;
            }
            int result = 0;
            const auto decoded = receive.Decode(payload, &result);
            ASSERT_EQ(result, 1) << c.name;
            ASSERT_EQ(decoded.size(), static_cast<size_t>(samples)) << c.name;
            // The first five frames, 100 ms, are left out; the measurements use the 45 that
            // follow.
            if (frame >= 5) {
                collected.insert(collected.end(), decoded.begin(), decoded.end());
            }
        }
        EXPECT_NEAR(nubrix::test::ZeroCrossingFrequency(collected, c.rate), c.frequency,
                    c.frequency / 100.0)
            << c.name << " " << c.rate;
        const double amplitude = nubrix::test::GoertzelAmplitude(collected, c.frequency, c.rate);
        // Level relative to the 8000 that went in. A 3 dB tolerance accepts an amplitude from
        // about 5660 to 11300.
        EXPECT_NEAR(20.0 * std::log10(amplitude / 8000.0), 0.0, c.levelDb)
            << c.name << " " << c.rate;
    }
}

TEST(PjlibAudioCodecTest, DecodeThroughTheDeviceConverter) {
    PjSetup setup("PCMU", 8000, 48000, false);
    // 0xFF is the mu-law code for 0, as checked above, so this is a silent frame. Its 160 samples
    // become 960 at six times the rate.
    const std::vector<BYTE> payload(160, 0xFF);
    for (int frame = 0; frame < 3; ++frame) {
        int result = 0;
        const auto decoded = setup.Decode(payload, &result);
        EXPECT_EQ(result, 1);
        // The converter's first frame may be shorter while its filter fills.
        if (frame > 0) {
            EXPECT_EQ(decoded.size(), 960u);
        }
    }
}

TEST(PjlibAudioCodecTest, LostAndEmptyPayloadsGiveNothing) {
    PjSetup setup("GSM", 8000, 8000, false);
    std::vector<short> output(320, 9);
    int count = 320;
    EXPECT_EQ(setup.codec.Decode(nullptr, 0, output.data(), &count), 0);
    EXPECT_EQ(count, 0);
    const BYTE one = 0xD0;
    count = 320;
    // The pointer is valid here but the length is 0, so the length alone must be enough to mark
    // the payload as empty.
    EXPECT_EQ(setup.codec.Decode(&one, 0, output.data(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(output[0], 9);
    EXPECT_EQ(setup.codec.GetDecodedByteCount(), 0u);
}

// Payloads that are too short, too long or not the codec's: no samples, no read past
// the payload (ASan), the codec usable for the next frame.
TEST(PjlibAudioCodecTest, MalformedPayloads) {
    struct Case {
        const char* name;
        int rate;
        size_t bytes;
        BYTE fill;
        const char* trace;  // null: nothing traced
    };
    const Case cases[] = {
        {"PCMU", 8000, 50, 0x55, nullptr},   // shorter than one 10 ms frame
        {"PCMU", 8000, 400, 0x55, nullptr},  // more than two frames
        {"G722", 16000, 20, 0x55, nullptr},
        {"GSM", 8000, 20, 0xD5, nullptr},
        {"GSM", 8000, 33, 0x00, "m_pPjMediaCodec->op->decode() error: Invalid codec frame length"},
        {"SPEEX", 8000, 2001, 0x55,
         "m_pPjMediaCodec->op->parse() error: Invalid codec frame length"},
    };
    // The 33-byte GSM payload has the right length and passes parse, but a GSM frame starts with
    // the four bits 0xD, so the zeros are refused in decode. The 2,001-byte Speex payload is
    // already refused in parse.
    for (const Case& c : cases) {
        nubrix::test::DebugOutputCapture capture;
        PjSetup setup(c.name, c.rate, c.rate, false);
        // Starts at a value Decode does not return here, so the 0 checked below must have been
        // written by the call.
        int result = -1;
        const auto decoded = setup.Decode(std::vector<BYTE>(c.bytes, c.fill), &result);
        EXPECT_EQ(result, 0) << c.name << " " << c.bytes;
        EXPECT_TRUE(decoded.empty()) << c.name << " " << c.bytes;
        if (c.trace != nullptr) {
            EXPECT_TRUE(capture.Contains(c.trace)) << c.trace;
        }
        EXPECT_EQ(setup.codec.GetDecodedByteCount(), 0u);
    }
}

// Random bytes as a Speex payload: whatever libspeex makes of them, one frame or none.
TEST(PjlibAudioCodecTest, GarbageSpeexPayloads) {
    PjSetup setup("SPEEX", 16000, 16000, false);
    // The fixed seed gives the same payloads on every run. One decoder takes all 40, so state
    // upset by one payload would show in a later round.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<BYTE> payload(1 + random() % 120);
        for (auto& byte : payload) {
            byte = static_cast<BYTE>(random());
        }
        int result = -1;
        const auto decoded = setup.Decode(payload, &result);
        // Result and sample count have to agree: 1 with the full 320 samples of 20 ms at 16000 Hz,
        // or 0 with none.
        EXPECT_TRUE((result == 1 && decoded.size() == 320u) || (result == 0 && decoded.empty()));
    }
}

TEST(PjlibAudioCodecTest, EncodeIntoTooLittleRoomFails) {
    nubrix::test::DebugOutputCapture capture;
    PjSetup setup("PCMA", 8000, 8000);
    // PCMA needs one byte per sample, 160 here, and is offered 100. The call must fail as a whole
    // and not return the part that fits.
    const auto payload = setup.Encode(std::vector<short>(160, 0), 100);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(capture.Contains("m_pPjMediaCodec->op->encode() error: Codec frame is too short"));
}

// The encoder's instance has pjmedia's own VAD off: Speex then codes silence at the
// full rate, where the decoder's instance (VAD left on) would code it small.
TEST(PjlibAudioCodecTest, EncoderInstanceHasVadOff) {
    PjSetup transmit("SPEEX", 8000, 8000);
    // A codec set up for decoding is used to encode on purpose: its instance still has the VAD on
    // and serves as the comparison.
    PjSetup receiveSide("SPEEX", 8000, 8000, false);
    // Faint noise, which Speex's detector takes for no speech.
    std::vector<short> silence(160);
    std::mt19937 random(3);
    for (auto& sample : silence) {
        // The cast to int comes before the subtraction, so the values run from -20 to 20 and do
        // not wrap as unsigned numbers.
        sample = static_cast<short>(static_cast<int>(random() % 41) - 20);
    }
    double phase = 0.0;
    const auto voiced = nubrix::test::SineFrame(160, 700.0, 8000, 6000.0, phase);
    const size_t full = transmit.Encode(voiced).size();
    size_t transmitSilence = 0;
    size_t receiveSilence = 0;
    // Gives this encoder the same history as the other, which leaves the VAD setting as the
    // difference between them.
    receiveSide.Encode(voiced);
    // The detector needs a few frames to learn the noise floor.
    for (int frame = 0; frame < 30; ++frame) {
        transmitSilence = transmit.Encode(silence).size();
        receiveSilence = receiveSide.Encode(silence).size();
    }
    // Only the sizes of the last frame are compared, once the detector has settled.
    EXPECT_EQ(transmitSilence, full);
    EXPECT_LT(receiveSilence, full);
}

// A payload that parse splits into `frames` frames of frameBytes each, or, for a codec
// that takes the whole payload as its frame (frameBytes 0), `frames` payloads in a row.
// Without a coder the bytes are made up.
std::vector<BYTE> PayloadOfFrames(PjSetup& transmit, int rate, size_t frameBytes, size_t frames) {
    std::vector<BYTE> payload;
    double phase = 0.0;
    for (size_t encoded = 0;
         frameBytes == 0 ? encoded < frames : payload.size() < frames * frameBytes; ++encoded) {
        const auto frame =
            transmit.Encode(nubrix::test::SineFrame(rate / 50, 700.0, rate, 8000.0, phase));
        if (frame.empty()) {
            return std::vector<BYTE>(frames * std::max<size_t>(frameBytes, 1), 0x1E);
        }
        payload.insert(payload.end(), frame.begin(), frame.end());
    }
    if (frameBytes != 0) {
        payload.resize(frames * frameBytes);
    }
    return payload;
}

// Payloads of one to four codec frames, decoded into exactly the room the receive
// filter states (in bytes): nothing is written past it, whether the frames land in the
// output or, through the device converter, in the codec's own buffer.
TEST(PjlibAudioCodecTest, DecodeStaysWithinTheStatedRoom) {
    struct Case {
        const char* name;
        int rate;
        size_t frameBytes;
    };
    const Case cases[] = {{"PCMU", 8000, 80},  {"PCMA", 8000, 80}, {"G722", 16000, 80},
                          {"GSM", 8000, 33},   {"SPEEX", 8000, 0}, {"SPEEX", 16000, 0},
                          {"SPEEX", 32000, 0}, {"iLBC", 8000, 38}, {"G7221", 16000, 60}};
    constexpr BYTE kGuard = 0xA5;
    constexpr size_t kGuardBytes = 4096;
    for (const Case& c : cases) {
        for (const int nativeRate : {c.rate, 48000}) {
            for (size_t frames = 1; frames <= 4; ++frames) {
                PjSetup transmit(c.name, c.rate, c.rate);
                PjSetup receive(c.name, c.rate, nativeRate, false);
                const auto payload = PayloadOfFrames(transmit, c.rate, c.frameBytes, frames);
                const int room = 2 * receive.codec.GetNativeFrameSamples();
                std::vector<BYTE> output(static_cast<size_t>(room) + kGuardBytes, kGuard);
                int count = room;
                const int result =
                    receive.codec.Decode(payload.data(), static_cast<int>(payload.size()),
                                         reinterpret_cast<short*>(output.data()), &count);
                const std::string what = std::string(c.name) + " at " + std::to_string(c.rate) +
                                         " to " + std::to_string(nativeRate) + " Hz, " +
                                         std::to_string(frames) + " frames";
                EXPECT_TRUE(std::all_of(output.begin() + room, output.end(), [](BYTE b) {
                    return b == kGuard;
                })) << what;
                EXPECT_LE(2 * count, room) << what;
                EXPECT_TRUE(result == 0 || result == 1) << what;
            }
        }
    }
}

// No such rate: no instance, traced once; frames then give
// no payload and no samples.
TEST(PjlibAudioCodecTest, CodecsWithoutAnInstance) {
    struct Case {
        const char* name;
        int rate;
        const char* trace;
    };
    const Case cases[] = {
        {"iLBC", 16000, "pjfacade: the iLBC codec does not run at 16000 Hz"},
        {"G7221", 32000, "pjfacade: the G7221 codec does not run at 32000 Hz"},
        {"PCMU", 16000, "pjfacade: the PCMU codec does not run at 16000 Hz"},
        {"G722", 8000, "pjfacade: the G722 codec does not run at 8000 Hz"},
        {"SPEEX", 48000, "pjfacade: the SPEEX codec does not run at 48000 Hz"},
    };
    for (const Case& c : cases) {
        nubrix::test::DebugOutputCapture capture;
        PjSetup setup(c.name, c.rate, c.rate);
        setup.codec.InitializeDecoder();
        EXPECT_FALSE(setup.codec.HasInstance()) << c.name;
        EXPECT_TRUE(capture.Contains(c.trace)) << c.trace;
        const int samples = c.rate / 50;
        EXPECT_TRUE(setup.Encode(std::vector<short>(static_cast<size_t>(samples), 100)).empty());
        int result = -1;
        EXPECT_TRUE(setup.Decode(std::vector<BYTE>(38, 0x1E), &result).empty());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(setup.codec.GetEncodedByteCount(), 0u);
    }
}

}  // namespace
