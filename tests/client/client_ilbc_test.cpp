// An interface whose client record chooses iLBC (codec id 3) streams both ways through the
// test server: its datagrams carry 38-byte frames that decode to the captured tone, and
// the server's iLBC frames play on its speakers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/codec/audio_codec_base.h"
#include "platform/codecs/ilbc/ilbc.h"
#include "tests/client/client_fixture.h"
#include "tests/server/wire.h"
#include "tests/support/wait_until.h"

namespace nubrix::test {
namespace {

// At 8000 Hz, 20 ms is 160 samples. The endpoints run at the codec's rate, so this one size serves
// microphone packets, codec frames and the windows cut from the playback.
constexpr std::size_t kFrameSamples = nubrix::ilbc::kFrameSamples20Ms;
constexpr std::size_t kFrameBytes = nubrix::ilbc::kFrameBytes20Ms;
constexpr double kToneHz = 440.0;
constexpr const char* kSpeakersId = "Test Speakers/out";

// Counts sign changes between neighbours, with zero taken as positive: 5, 0, -3, 2 gives 2. Fewer
// than two samples give 0.
template <typename Sample>
int ZeroCrossings(const Sample* samples, std::size_t count) {
    int crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return crossings;
}

// 20 ms of 440 Hz crosses zero about 17.6 times.
template <typename Sample>
bool HoldsTheTone(const Sample* samples, std::size_t count, double floor) {
    // The floor is in the samples' own unit, so callers pass thousands for 16-bit and fractions
    // for float. It rejects near-silence, whose noise could cross zero just as often.
    double peak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    }
    const int crossings = ZeroCrossings(samples, count);
    // The bounds of 15 and 20 crossings in 20 ms admit roughly 375 to 500 Hz, which leaves room
    // for the codec's distortion and the window's starting phase.
    return peak > floor && crossings >= 15 && crossings <= 20;
}

// The caller keeps the phase because a frame holds 8.8 periods; restarting at zero would put a
// jump at every frame boundary.
std::vector<float> ToneFrame(double* phase) {
    std::vector<float> samples(kFrameSamples);
    for (float& sample : samples) {
        sample = static_cast<float>(0.5 * std::sin(*phase));
        *phase += 2.0 * std::numbers::pi * kToneHz / kEndpointRate;
    }
    return samples;
}

class IlbcClientTest : public ClientFixture {
protected:
    // The server's datagram: one sub-frame with the next 20 ms of its tone in iLBC.
    std::string ServerFrame(std::uint16_t packetId) {
        std::int16_t pcm[kFrameSamples];
        for (std::int16_t& sample : pcm) {
            sample = static_cast<std::int16_t>(8000 * std::sin(m_serverPhase));
            m_serverPhase += 2.0 * std::numbers::pi * kToneHz / kEndpointRate;
        }
        std::uint8_t frame[kFrameBytes];
        m_serverEncoder.Encode(pcm, frame, sizeof frame);
        PayloadBuilder datagram;
        // The header takes 12 bytes. The length field counts itself, the packet id and the frame:
        // 2 + 2 + 38 = 42.
        datagram.U16(0).U16(0).U32(0).U16(kFrameBytes + 4).U16(packetId);
        for (const std::uint8_t byte : frame) {
            datagram.U8(byte);
        }
        return datagram.Get();
    }

    // Decodes the client's datagram; true when it is one iLBC frame holding the tone.
    bool CarriesTheTone(const Datagram& datagram) {
        const std::string& data = datagram.data;
        // The exact size, 50 bytes, is tested first, so the field reads and the decode below stay
        // inside the data.
        if (data.size() != 12 + kFrameBytes || Le16At(data, 0) != kClientId ||
            Le16At(data, 8) != kFrameBytes + 4) {
            return false;
        }
        std::int16_t pcm[kFrameSamples];
        const auto* frame = reinterpret_cast<const std::uint8_t*>(data.data() + 12);
        if (m_serverDecoder.Decode(frame, kFrameBytes, pcm, kFrameSamples) != kFrameSamples) {
            return false;
        }
        return HoldsTheTone(pcm, kFrameSamples, 3000.0);
    }

    // Codec state and phase run on from frame to frame, so one encoder, one decoder and one phase
    // last the whole test.
    nubrix::ilbc::CIlbcEncoder m_serverEncoder;
    nubrix::ilbc::CIlbcDecoder m_serverDecoder;
    double m_serverPhase = 0.0;
};

TEST_F(IlbcClientTest, StreamsBothWaysWithItsCodec) {
    LoginScript script;
    script.record.codec = AUDIO_CODEC_ILBC;
    script.record.sampleRate = 8000;
    ASSERT_TRUE(ConnectServed(script)) << m_client->GetStatus();

    int toneDatagrams = 0;
    int otherDatagrams = 0;
    bool heardClient = false;  // replies go to the sender of the client's datagrams
    std::uint16_t packetId = 0;
    double phase = 0.0;
    int playedTone = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool through = WaitUntil(
        [&] {
            m_backend->QueueCapturePacket(kMicrophoneId, ToneFrame(&phase));
            Datagram datagram;
            // Drains what has arrived; the poll moves on once 10 ms pass without a datagram.
            while (m_audio.Receive(&datagram, 10)) {
                if (datagram.data.size() > 12) {
                    heardClient = true;
                    CarriesTheTone(datagram) ? ++toneDatagrams : ++otherDatagrams;
                }
            }
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // Sends every frame due by now: at 105 ms the quotient is 5, so ids up to 5 go out. A
            // slow poll is caught up in a burst.
            while (heardClient && packetId < elapsed / std::chrono::milliseconds(20)) {
                m_audio.Reply(ServerFrame(++packetId));
            }
            const std::vector<float> played = m_backend->PlayedSamples(kSpeakersId);
            // Each poll recounts the whole returned buffer, so the count must restart or windows
            // would count twice.
            playedTone = 0;
            // A partial window at the end is left out: 500 samples give three windows.
            for (std::size_t at = 0; at + kFrameSamples <= played.size(); at += kFrameSamples) {
                playedTone += HoldsTheTone(played.data() + at, kFrameSamples, 0.05);
            }
            return toneDatagrams >= 20 && playedTone >= 20;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(through) << toneDatagrams << " datagrams with the tone, " << otherDatagrams
                         << " others, " << playedTone << " played frames with the tone";
}

}  // namespace
}  // namespace nubrix::test
