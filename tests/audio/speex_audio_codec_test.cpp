/*
 * Checks the Speex codec against libspeex itself: payloads must equal those of an encoder
 * configured by hand, and a plain decoder must be able to play them. Further tests cover runs of
 * silence, lost frames, decoder resets and a rate that Speex has no mode for. The rest follow the
 * echo path, in which played frames go into a history and each encoded frame takes one out, first
 * on a single codec, then between two channels and across two threads. Formats, offsets and echo
 * cancellation are set before InitializeEncoder, which builds the encoder from them. The last test
 * measures what cancellation does to a noisy echo under a tone.
 */
#include "audio/codec/speex_audio_codec.h"

#include <gtest/gtest.h>
#include <speex/speex.h>
#include <speex/speex_echo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/codec/audio_codec_channel.h"
#include "tests/audio/codec_signal.h"

namespace {

using nubrix::test::Db;
using nubrix::test::MeasureTone;
using nubrix::test::Sine;

// Bytes offered for one payload. Encode reads this capacity through its length argument and
// replaces it with the bytes used, so the argument must be set again before each call.
constexpr int kRoom = 1500;

// A rate other than 8000 or 16000 falls through to the ultra-wideband mode, so callers should pass
// 8000, 16000 or 32000 only.
const SpeexMode* Mode(int rate) {
    return rate == 8000 ? &speex_nb_mode : rate == 16000 ? &speex_wb_mode : &speex_uwb_mode;
}

// A 20 ms Speex codec at the rate, device at the same rate (no converter).
std::unique_ptr<CSpeexAudioCodec> MakeCodec(int rate) {
    auto codec = std::make_unique<CSpeexAudioCodec>();
    codec->SetEncodedAudioFormat(1, 2, rate);
    codec->SetNativeAudioFormat(1, 2, rate);
    // Returned without an encoder or decoder, so that the caller can still choose variable bit
    // rate, offsets or echo cancellation before initializing.
    return codec;
}

// Reads one codec frame from the pointer, so that many samples must be there. It encodes a copy,
// since Encode takes a writable buffer and the tests use the same tone again. A codec that
// produces nothing gives an empty vector.
std::vector<BYTE> EncodeFrame(CSpeexAudioCodec& codec, const short* frame) {
    std::vector<short> input(frame, frame + codec.GetCodecSamplesPerFrame());
    std::vector<BYTE> out(kRoom);
    int length = kRoom;
    codec.Encode(input.data(), static_cast<int>(input.size()), out.data(), &length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Plain libspeex, configured by hand.
class ReferenceEncoder {
public:
    ReferenceEncoder(int rate, bool vbr, int quality, int complexity) {
        speex_bits_init(&m_bits);
        m_state = speex_encoder_init(Mode(rate));
        spx_int32_t value = rate;
        speex_encoder_ctl(m_state, SPEEX_SET_SAMPLING_RATE, &value);
        value = 0;
        speex_encoder_ctl(m_state, SPEEX_SET_DTX, &value);
        if (vbr) {
            value = 1;
            speex_encoder_ctl(m_state, SPEEX_SET_VBR, &value);
            // The control call takes an untyped pointer and libspeex reads a float for the
            // variable bit rate quality, but an integer for the constant one. Passing the wrong
            // type would compile and set a meaningless quality.
            float q = static_cast<float>(quality);
            speex_encoder_ctl(m_state, SPEEX_SET_VBR_QUALITY, &q);
        } else {
            value = quality;
            speex_encoder_ctl(m_state, SPEEX_SET_QUALITY, &value);
        }
        if (complexity != 0) {
            value = complexity;
            speex_encoder_ctl(m_state, SPEEX_SET_COMPLEXITY, &value);
        }
    }
    ~ReferenceEncoder() {
        speex_encoder_destroy(m_state);
        speex_bits_destroy(&m_bits);
    }
    std::vector<BYTE> Encode(const short* frame, int samples) {
        std::vector<short> copy(frame, frame + samples);
        // Empties the bit buffer so that each payload holds one frame. The encoder state is not
        // reset and carries over, so frames match the codec's only when both encode the same
        // sequence from the start.
        speex_bits_reset(&m_bits);
        speex_encode_int(m_state, copy.data(), &m_bits);
        std::vector<BYTE> out(kRoom);
        // The vector has its full size while libspeex writes into it and is cut to the returned
        // byte count only afterwards.
        out.resize(static_cast<std::size_t>(
            speex_bits_write(&m_bits, reinterpret_cast<char*>(out.data()), kRoom)));
        return out;
    }

private:
    SpeexBits m_bits{};
    void* m_state = nullptr;
};

class ReferenceDecoder {
public:
    explicit ReferenceDecoder(int rate) {
        speex_bits_init(&m_bits);
        m_state = speex_decoder_init(Mode(rate));
        spx_int32_t value = rate;
        speex_decoder_ctl(m_state, SPEEX_SET_SAMPLING_RATE, &value);
        // The frame size comes from the decoder itself: 160, 320 or 640 samples for the three
        // modes, each 20 ms long.
        speex_decoder_ctl(m_state, SPEEX_GET_FRAME_SIZE, &m_frameSize);
    }
    ~ReferenceDecoder() {
        speex_decoder_destroy(m_state);
        speex_bits_destroy(&m_bits);
    }
    // Appends one decoded frame, so repeated calls build a continuous signal. The pointer into the
    // vector is taken after the resize, which may move the samples.
    void Decode(const std::vector<BYTE>& payload, std::vector<short>* out) {
        std::vector<BYTE> copy = payload;
        speex_bits_read_from(&m_bits, reinterpret_cast<char*>(copy.data()),
                             static_cast<int>(copy.size()));
        const std::size_t at = out->size();
        out->resize(at + static_cast<std::size_t>(m_frameSize));
        speex_decode_int(m_state, &m_bits, out->data() + at);
    }

private:
    SpeexBits m_bits{};
    void* m_state = nullptr;
    spx_int32_t m_frameSize = 0;
};

// Quality is offset + 8 and complexity 2 + offset, each within 1 to 10; a complexity
// offset of 0 leaves the library's own complexity.
struct SettingsCase {
    int rate;
    bool vbr;
    std::int8_t qualityOffset;
    std::int8_t complexityOffset;
    int quality;
    int complexity;  // 0: not set
};

class SpeexSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// Runs both encoders over ten frames and compares each payload byte for byte. Clamping shows in
// the cases: a quality offset of -20 gives -12 and becomes 1, and a complexity offset of 9 gives
// 11 and becomes 10.
TEST_P(SpeexSettingsTest, PayloadsAreThoseOfLibspeexWithTheDerivedSettings) {
    const SettingsCase& c = GetParam();
    auto codec = MakeCodec(c.rate);
    if (c.vbr) {
        codec->EnableVbr();
    }
    codec->SetQualityOffset(c.qualityOffset);
    codec->SetComplexityOffset(c.complexityOffset);
    codec->InitializeEncoder();
    ReferenceEncoder reference(c.rate, c.vbr, c.quality, c.complexity);

    const int samples = codec->GetCodecSamplesPerFrame();
    ASSERT_EQ(samples, c.rate / 50);
    const std::vector<short> tone = Sine(c.rate, 500, 8000, static_cast<std::size_t>(samples) * 10);
    for (int f = 0; f < 10; ++f) {
        const short* frame = tone.data() + f * samples;
        ASSERT_EQ(EncodeFrame(*codec, frame), reference.Encode(frame, samples)) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, SpeexSettingsTest,
                         ::testing::Values(SettingsCase{8000, false, 0, 0, 8, 0},
                                           SettingsCase{8000, false, 5, 3, 10, 5},
                                           SettingsCase{16000, false, -8, -4, 1, 1},
                                           SettingsCase{16000, true, -20, 9, 1, 10},
                                           SettingsCase{32000, false, 0, 0, 8, 0},
                                           SettingsCase{32000, true, 1, 1, 9, 3}));

// Interop: what the codec sends is plain Speex, and the tone survives it.
TEST(SpeexAudioCodecTest, PayloadsDecodeWithPlainLibspeex) {
    for (const int rate : {8000, 16000, 32000}) {
        SCOPED_TRACE(rate);
        auto codec = MakeCodec(rate);
        codec->InitializeEncoder();
        ReferenceDecoder decoder(rate);
        const int samples = codec->GetCodecSamplesPerFrame();
        const std::vector<short> tone = Sine(rate, 500, 8000, static_cast<std::size_t>(rate));
        std::vector<short> decoded;
        // Fifty frames of 20 ms make one second. The first half is left out of the measurement so
        // that the start of the coder does not count.
        for (int f = 0; f < 50; ++f) {
            const std::vector<BYTE> payload = EncodeFrame(*codec, tone.data() + f * samples);
            ASSERT_FALSE(payload.empty());
            decoder.Decode(payload, &decoded);
        }
        // The last half second, a whole number of periods.
        const auto m =
            MeasureTone(decoded.data() + rate / 2, static_cast<std::size_t>(rate / 2), rate, 500);
        // Within 3 dB means an amplitude between roughly 0.71 and 1.41 times the original 8000.
        // Speex is lossy, so the samples themselves cannot be compared.
        EXPECT_NEAR(Db(m.amplitude / 8000), 0, 3);
        EXPECT_GT(m.purity, 0.8);
    }
}

TEST(SpeexAudioCodecTest, RunOfSilentFramesSendsTheShortSilentFrame) {
    auto codec = MakeCodec(8000);
    codec->InitializeEncoder();
    const std::vector<BYTE> silent(std::begin(CSpeexAudioCodec::kSilentFrame),
                                   std::end(CSpeexAudioCodec::kSilentFrame));
    const std::vector<short> zeros(160, 0);
    const std::vector<short> tone = Sine(8000, 500, 8000, 160);
    struct Step {
        const std::vector<short>* frame;
        bool shortFrame;
    };
    // The first silent frame of a run is still coded in full, and the short frame is sent from the
    // second one on. The tone in the middle ends the run, so the next silent frame is coded in
    // full again.
    const Step steps[] = {{&zeros, false}, {&zeros, true},  {&zeros, true},
                          {&tone, false},  {&zeros, false}, {&zeros, true}};
    for (const Step& step : steps) {
        const std::vector<BYTE> payload = EncodeFrame(*codec, step.frame->data());
        if (step.shortFrame) {
            EXPECT_EQ(payload, silent);
        } else {
            EXPECT_GT(payload.size(), silent.size());
        }
    }
}

TEST(SpeexAudioCodecTest, LostFrameIsConcealedAndCounted) {
    auto codec = MakeCodec(16000);
    codec->InitializeEncoder();
    codec->InitializeDecoder();
    const std::vector<short> tone = Sine(16000, 500, 8000, 320 * 5);
    std::vector<short> out(320);
    for (int f = 0; f < 5; ++f) {
        const std::vector<BYTE> payload = EncodeFrame(*codec, tone.data() + f * 320);
        // On entry the count is the room in bytes, on return the number of samples: 640 bytes hold
        // 320 samples. It is overwritten by each call and so is set anew every time.
        int count = 640;
        ASSERT_EQ(
            codec->Decode(payload.data(), static_cast<int>(payload.size()), out.data(), &count), 1);
        EXPECT_EQ(count, 320);
    }
    int count = 640;
    // No payload and a length of 0 stand for a lost frame. The decoder fills in a full frame and
    // reports success as for a received one.
    EXPECT_EQ(codec->Decode(nullptr, 0, out.data(), &count), 1);
    EXPECT_EQ(count, 320);
    // Five decoded frames and the concealed one count alike, each with 320 samples of two bytes,
    // which makes 3840 bytes.
    EXPECT_EQ(codec->GetDecodedByteCount(), 6u * 640);
    // Concealment continues the tone rather than giving silence.
    EXPECT_GT(MeasureTone(out.data(), out.size(), 16000, 500).rms, 100);
}

// The receive thread resets the decoder at every audio stop: the next talk spurt then
// decodes as with a new decoder once its first frames are past, and another codec rate
// gets a decoder of its own mode.
TEST(SpeexAudioCodecTest, InitializeDecoderAgainStartsAfresh) {
    struct Spurt {
        int rate;
        double frequency;
    };
    auto rx = MakeCodec(16000);
    rx->InitializeDecoder();
    // The order covers a new tone at the same rate, a step down to 8000, a step up to 32000 and
    // one more reset there. A decoder already exists before the loop, so even the first round is a
    // repeated initialization.
    for (const Spurt spurt : {Spurt{16000, 700}, Spurt{16000, 500}, Spurt{8000, 500},
                              Spurt{32000, 600}, Spurt{32000, 400}}) {
        SCOPED_TRACE(spurt.rate);
        rx->SetEncodedAudioFormat(1, 2, spurt.rate);
        rx->SetNativeAudioFormat(1, 2, spurt.rate);
        rx->InitializeDecoder();
        auto tx = MakeCodec(spurt.rate);
        tx->InitializeEncoder();
        // Sender and reference decoder are new for each spurt, so rx is the only one of the three
        // that could carry something over from the spurt before.
        ReferenceDecoder fresh(spurt.rate);
        const int samples = tx->GetCodecSamplesPerFrame();
        const std::vector<short> tone =
            Sine(spurt.rate, spurt.frequency, 8000, static_cast<std::size_t>(samples) * 20);
        for (int f = 0; f < 20; ++f) {
            const std::vector<BYTE> payload = EncodeFrame(*tx, tone.data() + f * samples);
            std::vector<short> expected;
            fresh.Decode(payload, &expected);
            std::vector<short> out(static_cast<std::size_t>(samples));
            int count = samples * 2;
            rx->Decode(payload.data(), static_cast<int>(payload.size()), out.data(), &count);
            ASSERT_EQ(count, samples);
            // The reset keeps a little of the last spurt's state: the first frames differ.
            if (f < 4) {
                continue;
            }
            int largest = 0;
            for (int i = 0; i < samples; ++i) {
                largest = std::max(largest, std::abs(out[i] - expected[i]));
            }
            // A difference of 8 is a thousandth of the tone's amplitude of 8000. Exact equality is
            // not asked for, because traces of the earlier state may remain in the reset decoder.
            EXPECT_LE(largest, 8) << "frame " << f;
        }
    }
}

// No Speex mode exists for other rates: no coder, no payload and no samples.
TEST(SpeexAudioCodecTest, RateWithoutSpeexModeGivesNothing) {
    auto codec = MakeCodec(48000);
    codec->InitializeEncoder();
    codec->InitializeDecoder();
    std::vector<short> frame(960, 1000);
    std::vector<BYTE> out(kRoom);
    int length = kRoom;
    EXPECT_EQ(codec->Encode(frame.data(), 960, out.data(), &length), 0);
    EXPECT_EQ(length, 0);
    int count = 1920;
    const BYTE payload[10] = {};
    // The payload is present and has a length, so this is not the lost-frame case: without a
    // decoder even a received frame gives nothing, and the count is set to 0 instead of being left
    // at 1920.
    EXPECT_EQ(codec->Decode(payload, sizeof payload, frame.data(), &count), 0);
    EXPECT_EQ(count, 0);
}

// Reaches the canceller the codec built.
class EchoProbe : public CSpeexAudioCodec {
public:
    int FilterLength() {
        // There is no canceller until the encoder is initialized with echo cancellation on.
        // Returning 0 then makes the length check fail instead of passing a null pointer to
        // libspeex.
        if (!m_pEchoCanceller) {
            return 0;
        }
        int size = 0;
        speex_echo_ctl(m_pEchoCanceller.get(), SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &size);
        return size;
    }
};

TEST(SpeexAudioCodecTest, EchoFilterIsAWholeNumberOfFramesOfTheTail) {
    struct Case {
        int rate;
        WORD tail;
        int filter;
    };
    // A tail below one frame still gets one frame.
    const Case cases[] = {{16000, 100, 1600},
                          {16000, 45, 640},
                          {8000, 100, 800},
                          {32000, 250, 7680},
                          {8000, 10, 160}};
    for (const Case& c : cases) {
        EchoProbe codec;
        codec.SetEncodedAudioFormat(1, 2, c.rate);
        codec.SetNativeAudioFormat(1, 2, c.rate);
        codec.EnableEchoCancellation(c.tail);
        codec.InitializeEncoder();
        EXPECT_EQ(codec.FilterLength(), c.filter) << c.rate << " Hz, " << c.tail << " ms";
    }
}

// Gives each test a 16000 Hz codec whose encoder is set up but has not encoded yet. A tail of 0
// still turns echo cancellation on, and the tests look only at the number of frames pending.
class SpeexEchoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tx = MakeCodec(16000);
        m_tx->EnableEchoCancellation(0);
        m_tx->InitializeEncoder();
    }
    void EncodeOne() { EncodeFrame(*m_tx, m_tone.data()); }
    void Play() { m_tx->FeedPlaybackReference(m_tone.data(), 320); }

    std::unique_ptr<CSpeexAudioCodec> m_tx;
    std::vector<short> m_tone = Sine(16000, 500, 8000, 320);
};

TEST_F(SpeexEchoHistoryTest, PlayedFramesAreKeptOnlyOnceTheEncoderRan) {
    Play();
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 0);
    EncodeOne();
    Play();
    // One played frame shows as three, because the history begins two frames ahead of what was
    // played. The same lead turns 18 played frames into 20 in the next test.
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 3);
    // Every encoded frame takes one.
    EncodeOne();
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 2);
    // A new set-up empties the history and waits for the encoder again.
    m_tx->InitializeEncoder();
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 0);
    Play();
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 0);
}

TEST_F(SpeexEchoHistoryTest, NineteenthOfferWithoutEncodingRestartsTheHistory) {
    EncodeOne();
    for (int i = 0; i < 18; ++i) {
        Play();
    }
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 20);
    Play();
    // The frame that finds the history full is not lost: the history is emptied and begins again
    // with that frame alone, without the lead of two.
    EXPECT_EQ(m_tx->GetPendingEchoFrames(), 1);
}

TEST_F(SpeexEchoHistoryTest, CodecWithoutEchoCancellationKeepsNothing) {
    auto plain = MakeCodec(16000);
    plain->InitializeEncoder();
    EncodeFrame(*plain, m_tone.data());
    plain->FeedPlaybackReference(m_tone.data(), 320);
    EXPECT_EQ(plain->GetPendingEchoFrames(), 0);
}

// The receive codec hands its decoded frames to the transmit channel's codec.
TEST(SpeexAudioCodecTest, ReceiveCodecFeedsTheTransmitChannelsHistory) {
    CAudioCodecChannel tx(1);
    tx.SetEncodedAudioFormat(1, 2, 16000);
    tx.SetNativeAudioFormat(1, 2, 16000);
    tx.EnableEchoCancellation(100);
    tx.InitializeEncoder();
    CAudioCodecChannel rx(1);
    rx.SetEncodedAudioFormat(1, 2, 16000);
    rx.SetNativeAudioFormat(1, 2, 16000);
    rx.InitializeDecoder();
    rx.EnableEchoCancellation(0);
    // rx is given a pointer to tx, so tx must live at least as long. Declared first, it is
    // destroyed last.
    rx.SetEchoReference(&tx);

    std::vector<short> tone = Sine(16000, 500, 8000, 320);
    std::vector<BYTE> payload(kRoom);
    int length = kRoom;
    // Encoding has to come before decoding here, because the transmit codec drops played frames
    // until its encoder has run once.
    tx.Encode(tone.data(), 320, payload.data(), &length);
    std::vector<short> out(320);
    int count = 640;
    rx.Decode(payload.data(), length, out.data(), &count);
    // The channel reports bytes, 320 samples of two bytes each, where the codec's own Decode
    // reported 320 samples.
    EXPECT_EQ(count, 640);
    auto* txCodec = dynamic_cast<CSpeexAudioCodec*>(tx.GetCodec());
    auto* rxCodec = dynamic_cast<CSpeexAudioCodec*>(rx.GetCodec());
    ASSERT_NE(txCodec, nullptr);
    ASSERT_NE(rxCodec, nullptr);
    EXPECT_EQ(txCodec->GetPendingEchoFrames(), 3);
    // The decoded frame goes only to the channel set as reference. The receiving codec has echo
    // cancellation enabled as well, yet its own history stays empty.
    EXPECT_EQ(rxCodec->GetPendingEchoFrames(), 0);
}

// As in a call: the receive thread decodes and feeds the transmit codec's history
// while the transmit thread encodes with echo cancellation. Run under ThreadSanitizer
// as well.
TEST(SpeexAudioCodecTest, ReceiveAndTransmitThreadsShareOnlyTheEchoHistory) {
    constexpr int kFrames = 500;
    CAudioCodecChannel tx(1);
    tx.SetEncodedAudioFormat(1, 2, 16000);
    tx.SetNativeAudioFormat(1, 2, 16000);
    tx.EnableEchoCancellation(100);
    tx.InitializeEncoder();
    CAudioCodecChannel sender(1);  // the far end
    sender.SetEncodedAudioFormat(1, 2, 16000);
    sender.SetNativeAudioFormat(1, 2, 16000);
    sender.InitializeEncoder();
    const std::vector<short> tone = Sine(16000, 500, 8000, 320);
    // All payloads are made before the thread starts. The two threads then share just the transmit
    // channel, and the receive thread does nothing but read this list.
    std::vector<std::vector<BYTE>> received;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<short> frame = tone;
        std::vector<BYTE> payload(kRoom);
        int length = kRoom;
        sender.Encode(frame.data(), 320, payload.data(), &length);
        payload.resize(static_cast<std::size_t>(length));
        received.push_back(payload);
    }

    std::thread receiveThread([&] {
        // The receive channel is created, used and destroyed inside the thread, so it needs no
        // locking. Its only link to the other thread is the reference to tx.
        CAudioCodecChannel rx(1);
        rx.SetEncodedAudioFormat(1, 2, 16000);
        rx.SetNativeAudioFormat(1, 2, 16000);
        rx.InitializeDecoder();
        rx.EnableEchoCancellation(0);
        rx.SetEchoReference(&tx);
        std::vector<short> out(320);
        for (const std::vector<BYTE>& payload : received) {
            int count = 640;
            rx.Decode(payload.data(), static_cast<int>(payload.size()), out.data(), &count);
        }
    });
    int sent = 0;
    std::vector<short> frame(320);
    for (int f = 0; f < kFrames; ++f) {
        frame = tone;
        std::vector<BYTE> payload(kRoom);
        int length = kRoom;
        tx.Encode(frame.data(), 320, payload.data(), &length);
        sent += length > 0 ? 1 : 0;
    }
    // Must come before the transmit codec is inspected and before tx and the payloads go out of
    // scope, since the thread uses both by reference.
    receiveThread.join();
    EXPECT_EQ(sent, kFrames);
    auto* txCodec = dynamic_cast<CSpeexAudioCodec*>(tx.GetCodec());
    ASSERT_NE(txCodec, nullptr);
    // How many frames are left depends on how the threads were scheduled, so only the upper limit
    // can be checked.
    EXPECT_LE(txCodec->GetPendingEchoFrames(), CSpeexAudioCodec::kEchoHistoryFrames);
}

// The played signal comes back into the microphone 60 ms later at half its level,
// over the talker's own 500 Hz tone. With echo cancellation the transmitted signal
// loses the echo and keeps the tone.
TEST(SpeexAudioCodecTest, EchoCancellationRemovesThePlayedSignalOnly) {
    constexpr int kRate = 16000;
    constexpr int kSamples = 320;
    constexpr int kFrames = 250;  // 5 s
    constexpr int kDelayFrames = 3;
    constexpr double kTalker = 1000;
    std::mt19937 random(7);
    // The echo is at most 4000 and the talker at most 1000, so their sum of 5000 fits easily in 16
    // bits and no clipping disturbs the measurement.
    std::uniform_int_distribution<int> noise(-8000, 8000);
    std::vector<short> played(static_cast<std::size_t>(kSamples) * kFrames);
    for (short& s : played) {
        s = static_cast<short>(noise(random));
    }
    const std::vector<short> talker = Sine(kRate, 500, kTalker, played.size());

    // The last second of what was sent.
    auto sentTail = [&](bool cancel) {
        auto codec = MakeCodec(kRate);
        if (cancel) {
            codec->EnableEchoCancellation(100);
        }
        codec->InitializeEncoder();
        ReferenceDecoder decoder(kRate);
        std::vector<short> sent;
        std::vector<short> captured(kSamples);
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < kSamples; ++i) {
                const int at = f * kSamples + i;
                // The sample that was played three frames, or 960 samples, earlier. It is negative
                // during the first three frames, when no echo has come back yet and the microphone
                // hears the talker alone.
                const int from = at - kDelayFrames * kSamples;
                captured[i] = static_cast<short>(talker[at] + (from >= 0 ? played[from] / 2 : 0));
            }
            decoder.Decode(EncodeFrame(*codec, captured.data()), &sent);
            // Each frame is fed after the capture of the same period is encoded. Its echo is
            // captured three frames later, so the canceller has the reference in time. Without
            // cancellation the codec keeps nothing, and the call has no effect.
            codec->FeedPlaybackReference(played.data() + f * kSamples, kSamples);
        }
        // The last 16000 samples are one second, or 500 whole periods of the tone. The four
        // seconds before it give the canceller time to adapt.
        return MeasureTone(sent.data() + sent.size() - kRate, kRate, kRate, 500);
    };
    const auto echo = sentTail(false);
    const auto cancelled = sentTail(true);
    // These values go into the test report only. They show how far the levels are from the limits
    // even when the test passes.
    RecordProperty("echo_rms_db", std::to_string(Db(echo.rms / kTalker)));
    RecordProperty("cancelled_rms_db", std::to_string(Db(cancelled.rms / kTalker)));
    RecordProperty("talker_db", std::to_string(Db(cancelled.amplitude / kTalker)));
    // Without cancellation the echo dominates; with it the tone is nearly all that is left.
    EXPECT_LT(echo.purity, 0.2);
    EXPECT_GT(cancelled.purity, 0.8);
    // Low noise alone would not be enough, as a canceller that also muted the talker would pass
    // unnoticed. The tone must keep between about 0.71 and 1.41 times its amplitude of 1000.
    EXPECT_NEAR(Db(cancelled.amplitude / kTalker), 0, 3);
}

}  // namespace
