// An interface's audio on a private PulseAudio server: the microphone's tone leaves as
// audio datagrams, the server's datagrams are counted in the status message, and the
// logout ends the stream with its audio stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_graph.h"
#include "config/device_registry.h"
#include "platform/coreaudio/audio_backend.h"
#include "tests/client/client_fixture.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr int kRate = 8000;
constexpr std::size_t kPcmFrameBytes = kRate / 50 * 2;
constexpr std::uint16_t kClientStatus = 1004;

// A PCM frame as the server sends it: header with CRC 0 (unchecked), one sub-frame.
std::string ServerAudio(std::uint16_t packetId) {
    return PayloadBuilder()
        .U16(0)
        .U16(0)
        .U32(0)
        .U16(static_cast<std::uint16_t>(kPcmFrameBytes + 4))
        .U16(packetId)
        .Zeros(kPcmFrameBytes)
        .Get();
}

class PulseTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        coreaudio::SetAudioBackend(nullptr);
        m_daemon = std::make_unique<PulseDaemon>();
        ASSERT_TRUE(m_daemon->IsRunning()) << m_daemon->Log();
        std::string fifo;
        ASSERT_GE(m_daemon->AddPipeSource("client_mic", "Pipe Microphone", kRate, 1, &fifo), 0)
            << m_daemon->Log();
        ASSERT_GE(m_daemon->AddNullSink("client_speakers", "Null Speakers"), 0) << m_daemon->Log();
        m_microphone = std::make_unique<FifoWriter>(fifo, 1);
        ASSERT_TRUE(m_microphone->IsOpen());
        CDeviceRegistry subkey(0);
        subkey.SetAudioInputDevice(1, "Pipe Microphone");
        subkey.SetAudioOutputDevice(1, "Null Speakers");
    }

    void TearDown() override {
        StopSpeaking();
        m_server.JoinScript();
        if (m_client) {
            m_client->Disconnect();
        }
        m_client.reset();
        m_microphone.reset();
        m_daemon.reset();
        ClientFixture::TearDown();
    }

    // The pipe source drops what comes before a stream records: the tone is written at
    // its own pace for as long as the test listens.
    void StartSpeaking() {
        m_speaking = true;
        m_speaker = std::thread([this] {
            double phase = 0.0;
            std::vector<float> samples(kRate / 10);
            while (m_speaking.load()) {
                for (float& sample : samples) {
                    sample = static_cast<float>(0.5 * std::sin(phase));
                    phase += 2.0 * std::numbers::pi * 440.0 / kRate;
                }
                m_microphone->Write(samples);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    void StopSpeaking() {
        m_speaking = false;
        if (m_speaker.joinable()) {
            m_speaker.join();
        }
    }

    std::unique_ptr<PulseDaemon> m_daemon;
    std::unique_ptr<FifoWriter> m_microphone;
    std::atomic<bool> m_speaking{false};
    std::thread m_speaker;
};

TEST_F(PulseTest, AudioRunsBothWaysOnThePulseDevicesUntilTheLogout) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    ASSERT_TRUE(m_client->GetAudioGraph()->IsOutputFound());
    StartSpeaking();

    // The tone leaves as 20 ms PCM frames under the client id, with their CRC.
    int audio = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Datagram datagram;
            if (m_audio.Receive(&datagram, 100) && datagram.data.size() > 12 &&
                Le16At(datagram.data, 0) == kClientId && Le16At(datagram.data, 2) != 0 &&
                Le16At(datagram.data, 8) == kPcmFrameBytes + 4) {
                ++audio;
            }
            return audio >= 10;
        },
        std::chrono::seconds(60)));

    // The server's frames reach the receive side and its count goes out with the status.
    for (std::uint16_t id = 1; id <= 20; ++id) {
        m_audio.Reply(ServerAudio(id));
    }
    std::uint32_t received = 0;
    // The driven clock keeps pace with real time: run ahead, it would let the connection's
    // receive time-out pass between two of the server's keep-alives, and the reconnect
    // that follows waits for an update answer that no served session gives.
    auto lastSecond = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - lastSecond >= std::chrono::seconds(1)) {
                lastSecond = std::chrono::steady_clock::now();
                m_driver->Run(1000);
            }
            const std::vector<Frame> statuses = FramesOf(m_server, kClientStatus, 1, 50);
            received = statuses.empty() ? 0 : Le32At(statuses.back().payload, 0);
            return received >= 20;
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(received, 20u);

    StopSpeaking();
    m_client->Disconnect();
    std::int16_t stopId = 0;
    ASSERT_TRUE(ExpectAudioStop(&stopId, 20000));
    EXPECT_EQ(stopId, kClientId);
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_READY_TO_CONNECT);
}

}  // namespace
}  // namespace nubrix::test
