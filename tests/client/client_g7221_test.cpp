// An interface on G.722.1 (codec id 8) end to end: the microphone's tone leaves as
// 60-byte G.722.1 frames that decode back to the tone, and the server's G.722.1 frames
// of another tone are decoded and played on the speakers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/codec/audio_codec_base.h"
#include "platform/codecs/g7221/g7221_decoder.h"
#include "platform/codecs/g7221/g7221_encoder.h"
#include "tests/client/client_fixture.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/server/wire.h"
#include "tests/support/wait_until.h"

namespace nubrix::test {
namespace {

constexpr int kCodecRate = 16000;
constexpr std::size_t kFrameBytes = 60;  // 24 kbit/s

struct Tone {
    double amplitude;  // of the frequency, in the samples' own unit
    double purity;     // its share of the window's energy
};

// The tone at frequency in a window that holds whole periods of it.
template <typename Sample>
Tone MeasureTone(const Sample* samples, std::size_t n, int rate, double frequency) {
    double in = 0.0;
    double quadrature = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double s = samples[i];
        in += s * std::cos(phase);
        quadrature += s * std::sin(phase);
        energy += s * s;
    }
    const double amplitude = 2.0 * std::hypot(in, quadrature) / static_cast<double>(n);
    const double toneEnergy = amplitude * amplitude / 2.0 * static_cast<double>(n);
    return {amplitude, energy > 0.0 ? toneEnergy / energy : 0.0};
}

class G7221ClientTest : public ClientFixture {
protected:
    // Sub-frame payloads of the client's audio datagrams while the microphone plays a
    // 440 Hz tone, until count have come.
    std::vector<std::string> SentPayloads(std::size_t count) {
        double phase = 0.0;
        std::vector<std::string> payloads;
        WaitUntil(
            [&] {
                for (int i = 0; i < 5; ++i) {
                    std::vector<float> samples(kEndpointRate / 50);
                    for (float& sample : samples) {
                        sample = static_cast<float>(0.5 * std::sin(phase));
                        phase += 2.0 * std::numbers::pi * 440.0 / kEndpointRate;
                    }
                    m_backend->QueueCapturePacket(kMicrophoneId, samples);
                }
                Datagram datagram;
                while (payloads.size() < count && m_audio.Receive(&datagram, 20)) {
                    if (datagram.data.size() > 12 && Le16At(datagram.data, 0) == kClientId) {
                        const std::size_t length = Le16At(datagram.data, 8) - 4u;
                        payloads.push_back(datagram.data.substr(12, length));
                    }
                }
                return payloads.size() >= count;
            },
            std::chrono::seconds(30));
        return payloads;
    }
};

TEST_F(G7221ClientTest, AudioStreamsBothWaysOnCodecEight) {
    LoginScript script;
    script.record.codec = AUDIO_CODEC_G7221;
    script.record.sampleRate = kCodecRate;
    ASSERT_TRUE(ConnectServed(script)) << m_client->GetStatus();

    // Out: 60-byte frames, and the tone in them at half the level, as the codec sends.
    const std::vector<std::string> payloads = SentPayloads(40);
    ASSERT_EQ(payloads.size(), 40u);
    CG7221Decoder decoder;
    std::vector<std::int16_t> decoded(payloads.size() * 320);
    for (std::size_t f = 0; f < payloads.size(); ++f) {
        ASSERT_EQ(payloads[f].size(), kFrameBytes) << "frame " << f;
        ASSERT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(payloads[f].data()),
                                   kFrameBytes, decoded.data() + f * 320));
        EXPECT_FALSE(decoder.WasLastFrameBad()) << "frame " << f;
    }
    // 50 ms at the end: 22 periods of 440 Hz.
    const Tone sent = MeasureTone(decoded.data() + decoded.size() - 800, 800, kCodecRate, 440.0);
    EXPECT_NEAR(sent.amplitude, 0.5 * 32768 / 2, 0.5 * 32768 / 2 * 0.3);
    EXPECT_GT(sent.purity, 0.9);

    // In: the server's frames of a 1000 Hz tone, paced as a sender paces them, play on
    // the speakers at full level.
    CG7221Encoder encoder;
    const std::string speakers = std::string(kSpeakers) + "/out";
    std::uint16_t packetId = 1;
    double phase = 0.0;
    bool played = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!played && std::chrono::steady_clock::now() < deadline) {
        std::int16_t frame[320];
        for (std::int16_t& sample : frame) {
            sample = static_cast<std::int16_t>(0.25 * 32767 / 2 * std::sin(phase));
            phase += 2.0 * std::numbers::pi * 1000.0 / kCodecRate;
        }
        std::uint8_t coded[kFrameBytes];
        encoder.Encode(frame, coded);
        m_audio.Reply(
            PayloadBuilder()
                .U16(0)
                .U16(0)
                .U32(0)
                .U16(static_cast<std::uint16_t>(kFrameBytes + 4))
                .U16(packetId++)
                .Bytes(std::string_view(reinterpret_cast<const char*>(coded), kFrameBytes))
                .Get());
        // 50 ms of the speakers: 50 periods of 1000 Hz at the endpoint's 8000 Hz.
        const std::vector<float> out = m_backend->PlayedSamples(speakers);
        if (out.size() >= 400) {
            const Tone heard = MeasureTone(out.data() + out.size() - 400, 400,
                                           static_cast<int>(kEndpointRate), 1000.0);
            played =
                heard.amplitude > 0.25 * 0.7 && heard.amplitude < 0.25 * 1.3 && heard.purity > 0.9;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(played) << "the server's tone on the speakers";
}

}  // namespace
}  // namespace nubrix::test
