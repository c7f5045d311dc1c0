// An empty payload (the far end sends one while its converter warms up) is one frame of
// silence, and the decoder goes on with the tone as if it had not come.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "audio/codec/audio_codec_channel.h"
#include "tests/audio/codec_signal.h"

namespace {

using nubrix::test::Db;
using nubrix::test::MeasureTone;
using nubrix::test::SineFrame;

constexpr double kToneHz = 500.0;
constexpr double kTonePeak = 8000.0;

struct EmptyCase {
    const char* name;
    BYTE codec;
    int codecRate;
    int nativeRate;  // another rate than the codec's puts a converter in between
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyPayloadTest : public ::testing::TestWithParam<EmptyCase> {
protected:
    void SetUp() override {
        const EmptyCase& c = GetParam();
        for (CAudioCodecChannel* channel : {&m_tx, &m_rx}) {
            channel->SetEncodedAudioFormat(1, 2, c.codecRate);
            channel->SetNativeAudioFormat(1, 2, c.nativeRate);
        }
        m_tx.InitializeEncoder();
        m_rx.InitializeDecoder();
    }

    // The next frame of the tone through both channels; what the receiver plays. While
    // the transmit converter warms up there is no payload, and nothing is sent here.
    std::vector<short> Tone() {
        const int samples = m_tx.GetNativeFrameSamples();
        std::vector<short> frame =
            SineFrame(samples, kToneHz, GetParam().nativeRate, kTonePeak, m_phase);
        std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
        int length = static_cast<int>(payload.size());
        m_tx.Encode(frame.data(), samples, payload.data(), &length);
        if (length == 0) {
            return {};
        }
        return Play(payload.data(), length);
    }

    std::vector<short> Play(const BYTE* payload, int length) {
        std::vector<short> out(static_cast<std::size_t>(m_rx.GetNativeFrameSamples()), 0x5555);
        int count = m_rx.GetNativeFrameBytes();
        EXPECT_EQ(m_rx.Decode(payload, length, out.data(), &count), 1);
        out.resize(static_cast<std::size_t>(std::max(count, 0) / 2));
        return out;
    }

    // The tone's level in dB of full scale over frames, and its share of their power.
    static std::pair<double, double> Level(const std::vector<std::vector<short>>& frames) {
        std::vector<short> joined;
        for (const std::vector<short>& frame : frames) {
            joined.insert(joined.end(), frame.begin(), frame.end());
        }
        const auto m = MeasureTone(joined.data(), joined.size(), GetParam().nativeRate, kToneHz);
        return {Db(m.amplitude / 32768.0), m.purity};
    }

    CAudioCodecChannel m_tx{GetParam().codec};
    CAudioCodecChannel m_rx{GetParam().codec};
    double m_phase = 0.0;
};

TEST_P(EmptyPayloadTest, IsOneFrameOfSilenceAndLeavesTheDecoderAlone) {
    std::vector<std::vector<short>> before;
    for (int f = 0; f < 25; ++f) {
        before.push_back(Tone());
    }
    before.erase(before.begin(), before.begin() + 15);  // the codec's start-up
    const std::size_t frameSamples = before.back().size();
    ASSERT_GT(frameSamples, 0u);

    const BYTE nothing[1] = {0};
    const std::vector<short> empty = Play(nothing, 0);
    ASSERT_EQ(empty.size(), frameSamples);
    // Through a converter the last tone frame's filter tail reaches into the frame.
    const std::size_t tail = GetParam().codecRate == GetParam().nativeRate ? 0 : frameSamples / 4;
    EXPECT_TRUE(std::all_of(empty.begin() + static_cast<std::ptrdiff_t>(tail), empty.end(),
                            [](short s) { return s == 0; }));

    std::vector<std::vector<short>> after;
    for (int f = 0; f < 15; ++f) {
        after.push_back(Tone());
    }
    after.erase(after.begin(), after.begin() + 5);  // the step back into the tone
    const auto [levelBefore, purityBefore] = Level(before);
    const auto [levelAfter, purityAfter] = Level(after);
    EXPECT_NEAR(levelBefore, Db(kTonePeak / 32768.0), 3.0);
    EXPECT_NEAR(levelAfter, levelBefore, 1.5);
    EXPECT_GT(purityAfter, std::min(0.8, purityBefore - 0.05));
}

INSTANTIATE_TEST_SUITE_P(Codecs, EmptyPayloadTest,
                         ::testing::Values(EmptyCase{"Speex", 1, 16000, 16000},
                                           EmptyCase{"SpeexConverted", 1, 8000, 48000},
                                           EmptyCase{"Opus", 10, 48000, 48000},
                                           EmptyCase{"OpusConverted", 10, 16000, 48000},
                                           EmptyCase{"G722", 2, 16000, 16000},
                                           EmptyCase{"Gsm", 6, 8000, 8000},
                                           EmptyCase{"GsmConverted", 6, 8000, 16000},
                                           EmptyCase{"Pcm", 0, 16000, 16000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
