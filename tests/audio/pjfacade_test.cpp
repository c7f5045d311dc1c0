/*
 * Drives the codec facade the way its callers do: a codec is created by name and rate, then used
 * through the parse, encode, decode and modify entries of its op table. The caller owns each
 * buffer and passes its room in bytes, and the call fills in the frame's size or returns a status.
 * Results are checked against plain arithmetic, the tone that went in, or the bare G.722.1 classes
 * run alongside. The last tests cover thread registration, error texts and logging.
 */
#include "platform/pjfacade/pjfacade.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/codec/pjlib_audio_codec.h"
#include "platform/codecs/g7221/g7221_decoder.h"
#include "platform/codecs/g7221/g7221_encoder.h"
#include "tests/support/debug_output_capture.h"

namespace {

// One framework reference and one instance for the test's life.
class FacadeInstance {
public:
    // The framework must exist first, or creating the instance fails. The status is not looked at
    // here: after a failure m_codec stays null, which is why tests assert it before use.
    FacadeInstance(const char* name, unsigned rate) {
        PjCreateCodecFramework();
        PjCreateCodecInstance(m_codec, name, rate, m_param);
    }
    // The reverse of the constructor: the instance goes while the framework still stands.
    ~FacadeInstance() {
        PjDestroyCodecInstance(m_codec, m_param);
        PjDestroyCodecFramework();
    }
    pjmedia_codec* m_codec = nullptr;
    pjmedia_codec_param* m_param = nullptr;
};

// This holds only while no framework reference is alive, so a test that kept one beyond its end
// would break it. The codec pointer must stay null after the failure.
TEST(PjFacadeTest, InstanceNeedsTheFramework) {
    nubrix::test::DebugOutputCapture capture;
    pjmedia_codec* codec = nullptr;
    pjmedia_codec_param* param = nullptr;
    EXPECT_NE(PjCreateCodecInstance(codec, "PCMU", 8000, param), PJ_SUCCESS);
    EXPECT_EQ(codec, nullptr);
    EXPECT_TRUE(capture.Contains("before the codec framework was created"));
}

// What each codec's parameter record says, and how parse splits a payload.
TEST(PjFacadeTest, ParametersAndParse) {
    struct Case {
        const char* name;
        unsigned rate;
        unsigned rtpClock;
        unsigned frameMs;
        unsigned framesPerPacket;
        size_t payloadBytes;
        unsigned expectedFrames;
        size_t frameBytes;
    };
    // Bytes left over after the last whole frame are dropped: 170 bytes of PCMA are two frames of
    // 80. Less than one frame, as 32 bytes of GSM, is a success with no frames. Speex takes the
    // whole payload as one frame. For iLBC the size picks the frame: 100 is two of 50, 40 is one
    // of 38.
    const Case cases[] = {
        {"PCMU", 8000, 8000, 10, 2, 160, 2, 80},
        {"PCMA", 8000, 8000, 10, 2, 170, 2, 80},
        {"PCMU", 8000, 8000, 10, 2, 400, 4, 80},
        {"G722", 16000, 8000, 10, 2, 160, 2, 80},
        {"GSM", 8000, 8000, 20, 1, 66, 2, 33},
        {"GSM", 8000, 8000, 20, 1, 40, 1, 33},
        {"GSM", 8000, 8000, 20, 1, 32, 0, 0},
        {"SPEEX", 16000, 16000, 20, 1, 42, 1, 42},
        // G.722.1 by the frame size: 60 bytes (24 kbit/s) or 80 (32 kbit/s); a size
        // both divide is taken as 60-byte frames, the rate the codec sends.
        {"G7221", 16000, 16000, 20, 1, 60, 1, 60},
        {"G7221", 16000, 16000, 20, 1, 80, 1, 80},
        {"G7221", 16000, 16000, 20, 1, 120, 2, 60},
        {"G7221", 16000, 16000, 20, 1, 160, 2, 80},
        {"G7221", 16000, 16000, 20, 1, 240, 4, 60},
        {"G7221", 16000, 16000, 20, 1, 400, 4, 80},
        {"iLBC", 8000, 8000, 20, 1, 76, 2, 38},
        {"iLBC", 8000, 8000, 20, 1, 40, 1, 38},
        {"iLBC", 8000, 8000, 20, 1, 100, 2, 50},
        {"iLBC", 8000, 8000, 20, 1, 37, 0, 0},
    };
    for (const Case& c : cases) {
        FacadeInstance instance(c.name, c.rate);
        ASSERT_NE(instance.m_codec, nullptr) << c.name;
        const pjmedia_codec_param& param = *instance.m_param;
        EXPECT_EQ(param.info.clock_rate, c.rate) << c.name;
        EXPECT_EQ(param.info.rtp_clock_rate, c.rtpClock) << c.name;
        EXPECT_EQ(param.info.frm_ptime, c.frameMs) << c.name;
        EXPECT_EQ(param.setting.frm_per_pkt, c.framesPerPacket) << c.name;
        EXPECT_EQ(param.setting.vad, 1u) << c.name;

        const std::vector<std::uint8_t> payload(c.payloadBytes, 0xD5);
        pjmedia_frame frames[4];
        // The count goes in as the room in frames and comes back as the number found. 400 bytes of
        // PCMU hold five frames of 80, but only four are handed out.
        unsigned count = 4;
        pj_timestamp timestamp{};
        ASSERT_EQ(instance.m_codec->op->parse(instance.m_codec, payload.data(), payload.size(),
                                              &timestamp, &count, frames),
                  PJ_SUCCESS);
        EXPECT_EQ(count, c.expectedFrames) << c.name << " " << c.payloadBytes;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(frames[i].size, c.frameBytes);
            // Frames point into the payload, nothing is copied, so the payload must outlive them.
            EXPECT_EQ(frames[i].buf, payload.data() + i * c.frameBytes);
        }
    }
}

// The flag starts at 1, is cleared in a copy of the record, and must show up in the instance's own
// record after modify.
TEST(PjFacadeTest, ModifySetsTheVadFlag) {
    for (const char* name : {"SPEEX", "iLBC"}) {
        FacadeInstance instance(name, 8000);
        pjmedia_codec_param param = *instance.m_param;
        param.setting.vad = 0;
        EXPECT_EQ(instance.m_codec->op->modify(instance.m_codec, &param), PJ_SUCCESS);
        EXPECT_EQ(instance.m_param->setting.vad, 0u) << name;
    }
}

// 20 ms of 8000 Hz is one 38-byte frame and decodes back to 160 samples of the tone; a
// peer's 30 ms frame of 50 bytes gives 240 samples; other sizes and short rooms are refused.
TEST(PjFacadeTest, IlbcFrames) {
    FacadeInstance instance("iLBC", 8000);
    ASSERT_NE(instance.m_codec, nullptr);
    pjmedia_codec* codec = instance.m_codec;
    // Ten frames of 20 ms go through one encode call, 3200 bytes in and 380 out. A period of the
    // 400 Hz tone is 20 samples, so each frame starts at the same phase.
    std::vector<short> pcm(160 * 10);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<short>(8000.0 * std::sin(2.0 * 3.14159265358979 * 400.0 * i / 8000));
    }
    std::vector<std::uint8_t> payload(38 * 10, 0);
    pjmedia_frame in{PJMEDIA_FRAME_TYPE_AUDIO, pcm.data(), pcm.size() * 2, {}};
    pjmedia_frame out{};
    out.buf = payload.data();
    // One byte short of all ten frames refuses the whole call.
    EXPECT_EQ(codec->op->encode(codec, &in, 38 * 10 - 1, &out), PJMEDIA_CODEC_EFRMTOOSHORT);
    ASSERT_EQ(codec->op->encode(codec, &in, 38 * 10, &out), PJ_SUCCESS);
    EXPECT_EQ(out.size, 38u * 10);
    // 300 bytes are 150 samples, which is no whole number of 160-sample frames.
    pjmedia_frame odd{PJMEDIA_FRAME_TYPE_AUDIO, pcm.data(), 300, {}};
    EXPECT_EQ(codec->op->encode(codec, &odd, 38 * 10, &out), PJMEDIA_CODEC_EPCMFRMINLEN);

    // Room for 240 samples, because the 30 ms frame further down is decoded into the same buffer.
    std::vector<short> back(240, 0);
    pjmedia_frame decoded{};
    decoded.buf = back.data();
    double cross = 0.0;
    double energy = 0.0;
    for (size_t f = 0; f < 10; ++f) {
        pjmedia_frame coded{PJMEDIA_FRAME_TYPE_AUDIO, payload.data() + f * 38, 38, {}};
        EXPECT_EQ(codec->op->decode(codec, &coded, 319, &decoded), PJMEDIA_CODEC_EPCMTOOSHORT);
        ASSERT_EQ(codec->op->decode(codec, &coded, 320, &decoded), PJ_SUCCESS);
        ASSERT_EQ(decoded.size, 320u);
        // The decoder lags by 40 samples; the first frames settle.
        for (size_t i = 0; f >= 3 && i < 160; ++i) {
            // Starting at the fourth frame also keeps this index from wrapping below zero: the
            // lowest is 3 * 160 - 40 = 440.
            const double x = pcm[f * 160 + i - 40];
            cross += x * back[i];
            energy += x * x;
        }
    }
    // The quotient is the gain of the input tone within the output: 1 for a perfect copy, near 0
    // for silence or an unrelated signal.
    EXPECT_GT(cross / energy, 0.8);

    // Only the size matters here: 50 bytes select the 30 ms frame, on the same instance that has
    // just decoded 38-byte ones. Its 240 samples need 480 bytes of room.
    const std::vector<std::uint8_t> peer(50, 0x5A);
    pjmedia_frame thirty{PJMEDIA_FRAME_TYPE_AUDIO, const_cast<std::uint8_t*>(peer.data()), 50, {}};
    EXPECT_EQ(codec->op->decode(codec, &thirty, 479, &decoded), PJMEDIA_CODEC_EPCMTOOSHORT);
    ASSERT_EQ(codec->op->decode(codec, &thirty, 480, &decoded), PJ_SUCCESS);
    EXPECT_EQ(decoded.size, 480u);
    for (const size_t bad : {size_t{37}, size_t{39}, size_t{49}}) {
        pjmedia_frame wrong{PJMEDIA_FRAME_TYPE_AUDIO, payload.data(), bad, {}};
        EXPECT_NE(codec->op->decode(codec, &wrong, 480, &decoded), PJ_SUCCESS) << bad;
    }
}

// 64 kbit/s: 20 ms at 16000 Hz is 160 bytes, and decodes back to 320 samples.
TEST(PjFacadeTest, G722Rate) {
    FacadeInstance instance("G722", 16000);
    std::vector<short> pcm(320, 1000);
    std::vector<std::uint8_t> payload(400, 0);
    // 640 bytes are two of the codec's 10 ms frames, encoded in one call.
    pjmedia_frame in{PJMEDIA_FRAME_TYPE_AUDIO, pcm.data(), 640, {}};
    pjmedia_frame out{};
    out.buf = payload.data();
    ASSERT_EQ(instance.m_codec->op->encode(instance.m_codec, &in, 400, &out), PJ_SUCCESS);
    EXPECT_EQ(out.size, 160u);
    std::vector<short> back(320, 0);
    pjmedia_frame coded{PJMEDIA_FRAME_TYPE_AUDIO, payload.data(), 160, {}};
    pjmedia_frame decoded{};
    decoded.buf = back.data();
    EXPECT_EQ(instance.m_codec->op->decode(instance.m_codec, &coded, 639, &decoded),
              PJMEDIA_CODEC_EPCMTOOSHORT);
    ASSERT_EQ(instance.m_codec->op->decode(instance.m_codec, &coded, 640, &decoded), PJ_SUCCESS);
    EXPECT_EQ(decoded.size, 640u);
}

// A payload that is no whole number of either frame size is refused.
TEST(PjFacadeTest, G7221RefusesPayloadsOfNoFrameSize) {
    FacadeInstance instance("G7221", 16000);
    ASSERT_NE(instance.m_codec, nullptr);
    // The sizes lie just beside 60 and 80 and between their multiples. Unlike PCMA or GSM, nothing
    // is cut off to make a whole frame: 70 bytes are refused outright, by parse and by decode
    // alike.
    for (const std::size_t bytes : {1u, 59u, 61u, 70u, 79u, 81u, 100u, 130u}) {
        const std::vector<std::uint8_t> payload(bytes, 0xFF);
        pjmedia_frame frames[4];
        unsigned count = 4;
        pj_timestamp timestamp{};
        EXPECT_EQ(instance.m_codec->op->parse(instance.m_codec, payload.data(), payload.size(),
                                              &timestamp, &count, frames),
                  PJMEDIA_CODEC_EFRMINLEN)
            << bytes;
        pjmedia_frame frame{
            PJMEDIA_FRAME_TYPE_AUDIO, const_cast<std::uint8_t*>(payload.data()), bytes, {}};
        std::vector<short> out(320);
        pjmedia_frame decoded{};
        decoded.buf = out.data();
        EXPECT_EQ(instance.m_codec->op->decode(instance.m_codec, &frame, 640, &decoded),
                  PJMEDIA_CODEC_EFRMINLEN)
            << bytes;
    }
}

// The facade's level shift: the codec encodes each sample halved toward zero and
// decodes to twice its output, saturated. A full-scale square wave makes the decode
// overshoot past 16 bits; a quiet one of odd samples tells truncation from a shift.
TEST(PjFacadeTest, G7221HalvesWhatItEncodesAndDoublesWhatItDecodesSaturating) {
    FacadeInstance instance("G7221", 16000);
    ASSERT_NE(instance.m_codec, nullptr);
    pjmedia_codec* codec = instance.m_codec;
    // 24000 bit/s over 20 ms are 480 bits, the 60 bytes expected of each frame below.
    EXPECT_EQ(instance.m_param->info.avg_bps, 24000u);
    pjmedia_codec_param param = *instance.m_param;
    param.setting.vad = 0;
    ASSERT_EQ(codec->op->modify(codec, &param), PJ_SUCCESS);
    EXPECT_EQ(instance.m_param->setting.vad, 0u);

    // The bare codec runs beside the facade and is the reference. Both carry state from frame to
    // frame, so they must be given the same frames in the same order.
    CG7221Encoder encoder(24000);
    CG7221Decoder decoder;
    int saturated = 0;
    for (int f = 0; f < 20; ++f) {
        std::vector<short> pcm(320);
        std::int16_t half[320];
        for (int i = 0; i < 320; ++i) {
            // Ten frames at full scale, then ten at 3. The sign changes every 40 samples, and f *
            // 320 + i keeps the wave continuous across frames.
            const short level = f < 10 ? 32767 : 3;
            pcm[static_cast<std::size_t>(i)] = ((f * 320 + i) / 40) % 2 == 0 ? level : -level;
            // Division truncates toward zero: -3 / 2 is -1, where an arithmetic right shift would
            // give -2. The quiet frames make that difference visible.
            half[i] = static_cast<std::int16_t>(pcm[static_cast<std::size_t>(i)] / 2);
        }
        std::uint8_t payload[80] = {};
        pjmedia_frame in{PJMEDIA_FRAME_TYPE_AUDIO, pcm.data(), 640, {}};
        pjmedia_frame out{};
        out.buf = payload;
        // The refused call comes before the real one on the same frame, so if it moved the
        // encoder's state, the payload could no longer match the reference.
        EXPECT_EQ(codec->op->encode(codec, &in, 59, &out), PJMEDIA_CODEC_EFRMTOOSHORT);
        ASSERT_EQ(codec->op->encode(codec, &in, sizeof payload, &out), PJ_SUCCESS);
        ASSERT_EQ(out.size, 60u);
        std::uint8_t expected[60];
        encoder.Encode(half, expected);
        ASSERT_TRUE(std::equal(payload, payload + 60, expected)) << "frame " << f;

        std::vector<short> back(320);
        pjmedia_frame coded{PJMEDIA_FRAME_TYPE_AUDIO, payload, 60, {}};
        pjmedia_frame decoded{};
        decoded.buf = back.data();
        ASSERT_EQ(codec->op->decode(codec, &coded, 640, &decoded), PJ_SUCCESS);
        ASSERT_EQ(decoded.size, 640u);
        std::int16_t plain[320];
        decoder.Decode(payload, 60, plain);
        for (int i = 0; i < 320; ++i) {
            // Doubled as an int, so the product cannot overflow before it is clamped: 20000
            // becomes 40000 and must come back as 32767.
            const int doubled = 2 * plain[i];
            saturated += doubled > 32767 || doubled < -32768 ? 1 : 0;
            ASSERT_EQ(back[static_cast<std::size_t>(i)], std::clamp(doubled, -32768, 32767))
                << "frame " << f << " sample " << i;
        }
    }
    // Without a single sample out of range, the comparison above would say nothing about
    // saturation.
    EXPECT_GT(saturated, 0) << "the signal must reach past 16 bits";
}

// Frames of 32 kbit/s decode as well as the codec's own.
TEST(PjFacadeTest, G7221DecodesBothFrameSizes) {
    // One instance decodes both rates in turn; only the payload size, 60 or 80 bytes, tells it
    // which one it has.
    FacadeInstance instance("G7221", 16000);
    ASSERT_NE(instance.m_codec, nullptr);
    for (const int bitRate : {24000, 32000}) {
        CG7221Encoder encoder(bitRate);
        std::int16_t pcm[320];
        std::vector<std::uint8_t> payload(encoder.GetFrameBytes());
        std::vector<short> back(320);
        double energy = 0.0;
        for (int f = 0; f < 5; ++f) {
            for (int i = 0; i < 320; ++i) {
                pcm[i] = static_cast<std::int16_t>(((f * 320 + i) / 20) % 2 == 0 ? 4000 : -4000);
            }
            encoder.Encode(pcm, payload.data());
            pjmedia_frame coded{PJMEDIA_FRAME_TYPE_AUDIO, payload.data(), payload.size(), {}};
            pjmedia_frame decoded{};
            decoded.buf = back.data();
            EXPECT_EQ(instance.m_codec->op->decode(instance.m_codec, &coded, 639, &decoded),
                      PJMEDIA_CODEC_EPCMTOOSHORT);
            ASSERT_EQ(instance.m_codec->op->decode(instance.m_codec, &coded, 640, &decoded),
                      PJ_SUCCESS);
            ASSERT_EQ(decoded.size, 640u);
        }
        // The buffer holds only the fifth frame by now, so the decoder's start-up stays out of the
        // measurement. The mean square of a wave at 8000 is 64 million and half of that is asked
        // for; at the undoubled level of 4000 it would be 16 million and fail.
        for (const short s : back) {
            energy += static_cast<double>(s) * s;
        }
        // Twice the level the frames were made at.
        EXPECT_GT(energy / 320, 0.5 * 8000.0 * 8000.0) << bitRate;
    }
}

// Registering the same thread twice gives the same handle, and another thread gets its own. The
// join comes before the comparison, so the second handle is written by then; its descriptor is
// gone, but only the pointer value is compared.
TEST(PjFacadeTest, ThreadRegistration) {
    long descriptor[64] = {};
    pj_thread_t* first = nullptr;
    pj_thread_t* again = nullptr;
    PjRegisterThread(descriptor, first);
    PjRegisterThread(descriptor, again);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    pj_thread_t* other = nullptr;
    std::thread([&] {
        long otherDescriptor[64] = {};
        PjRegisterThread(otherDescriptor, other);
    }).join();
    EXPECT_NE(other, first);
}

TEST(PjFacadeTest, ErrorText) {
    char text[80];
    pj_strerror(PJMEDIA_CODEC_EFRMTOOSHORT, text, sizeof text);
    EXPECT_STREQ(text, "Codec frame is too short");
    pj_strerror(12345, text, sizeof text);
    EXPECT_STREQ(text, "Unknown error 12345");
    // Room for six characters takes five letters and the terminating zero, so the text is cut
    // instead of overrunning the buffer.
    char small[6];
    pj_strerror(PJMEDIA_CODEC_EUNSUP, small, sizeof small);
    EXPECT_STREQ(small, "Unsup");
}

// A pjmedia failure is one trace line, plus pjlib's own line from log level 3 on.
TEST(PjFacadeTest, FailureLinesByLogLevel) {
    struct Case {
        int level;
        int lines;
    };
    const Case cases[] = {{2, 1}, {3, 2}, {5, 2}};
    // The log level outlives the test, so it is put back at the end. The loop uses EXPECT and not
    // ASSERT, so a failed check still reaches that line.
    const int saved = pj_log_get_level();
    for (const Case& c : cases) {
        pj_log_set_level(c.level);
        CPjlibAudioCodec codec("SPEEX", 20);
        codec.SetEncodedAudioFormat(1, 2, 8000);
        codec.InitializeDecoder();
        // The capture starts after the codec is set up, so the lines counted come from Decode
        // alone.
        nubrix::test::DebugOutputCapture capture;
        // The 2001 bytes are more than parse accepts as a frame, so Decode returns 0 and the
        // failure is logged.
        const std::vector<BYTE> tooLong(2001, 0);
        std::vector<short> output(320, 0);
        int count = 320;
        EXPECT_EQ(codec.Decode(tooLong.data(), 2001, output.data(), &count), 0);
        int lines = 0;
        for (const std::string& text : capture.Texts()) {
            lines += text.find("m_pPjMediaCodec->op->parse() error: Invalid codec frame length") !=
                             std::string::npos
                         ? 1
                         : 0;
        }
        EXPECT_EQ(lines, c.lines) << "level " << c.level;
    }
    pj_log_set_level(saved);
}

}  // namespace
