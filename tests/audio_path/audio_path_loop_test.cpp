// The whole audio path through a private PulseAudio server: an audio graph sends what
// its microphone (a pipe source) hears, the test's server echoes every datagram back,
// and the graph's own receive side plays it on its speakers (a pipe sink).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_graph.h"
#include "audio/codec/audio_codec_base.h"
#include "base/ip_socket.h"
#include "platform/coreaudio/audio_backend.h"
#include "tests/audio_path/tx_test_support.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeviceRate = 48000;
constexpr int kCodecRate = 16000;
constexpr int kChunkSamples = kDeviceRate / 50;  // 20 ms
constexpr WORD kClientId = 7;
constexpr float kToneThreshold = 0.1f;

// Sends every datagram back where it came from, until destroyed.
class EchoServer {
public:
    EchoServer() : m_thread([this] { Run(); }) {}
    ~EchoServer() {
        m_stop.store(true);
        m_thread.join();
    }
    std::uint16_t Port() const { return m_peer.Port(); }
    int Echoed() const { return m_echoed.load(); }

private:
    void Run() {
        while (!m_stop.load()) {
            Datagram datagram;
            if (m_peer.Receive(&datagram, 50)) {
                m_peer.SendTo(datagram.data, datagram.fromAddress.c_str(), datagram.fromPort);
                ++m_echoed;
            }
        }
    }

    UdpPeer m_peer{"127.0.0.1"};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_echoed{0};
    std::thread m_thread;
};

TEST(AudioPathLoopTest, EchoedTransmitArrivesAtTheRenderEndpoint) {
    coreaudio::SetAudioBackend(nullptr);
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Log();
    std::string sourceFifo, sinkFifo;
    ASSERT_GE(daemon.AddPipeSource("loop_mic", "Loop Microphone", kDeviceRate, 1, &sourceFifo), 0);
    ASSERT_GE(daemon.AddPipeSink("loop_speakers", "Loop Speakers", kDeviceRate, 1, &sinkFifo), 0);
    FifoWriter microphone(sourceFifo, 1);
    FifoReader speakers(sinkFifo);
    ASSERT_TRUE(microphone.IsOpen() && speakers.IsOpen());

    EchoServer server;
    CIpSocket socket;
    ASSERT_EQ(socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", server.Port()), 0);

    // The client's audio start, PCM at 16 kHz, one frame per packet.
    CAudioGraph graph;
    graph.SetAudioFormat(1, 2, kCodecRate);
    graph.SetAudioGraphParameter(50);
    graph.SetInputDevice(1, "Loop Microphone");
    graph.SetInputChannelFormat(0);
    graph.SetOutputDeviceName("Loop Speakers");
    graph.SetSpeakerDeviceName("Loop Speakers");
    graph.SetOutputChannelFormat(0, 0);
    ASSERT_EQ(graph.InitializeAudioGraphs(), S_OK);
    EXPECT_TRUE(graph.IsSpeakerAvailable());
    CAudioTxFilter* tx = graph.GetAudioTxFilter();
    ASSERT_NE(tx, nullptr);
    tx->SetInputDeviceName("Loop Microphone");
    tx->SetSocket(&socket);
    tx->SetEncodedAudioFormat(1, 2, kCodecRate);
    tx->SetSilenceSuppressionTime(0);
    tx->SetVadTime(0);
    tx->SetFramesPerPacket(1, 1);
    CAudioCodecChannel* txCodec = nullptr;
    tx->SetAudioCodec(AUDIO_CODEC_PCM_20MS, &txCodec);
    graph.SetInputLevel(100);
    tx->SetClientId(kClientId);
    CAudioRxFilter* rx = graph.GetAudioRxFilter();
    ASSERT_NE(rx, nullptr);
    rx->SetOutputDeviceName("Loop Speakers");
    rx->SetJitterBuffer(0, 20);
    rx->SetFramesPerPacket(1);
    rx->SetResequencerDepth(6);
    rx->SetSocket(&socket);
    rx->SetEncodedAudioFormat(1, 2, kCodecRate);
    rx->SetEchoCancellation(0, txCodec);
    rx->SetEncryption(0, nullptr, 0);
    rx->SetAudioCodec(AUDIO_CODEC_PCM_20MS);
    graph.SetOutputVolume(0);
    graph.SetInputLevel(100);
    graph.SetVolumeRange(5000, 0);
    graph.RunPlayback();
    graph.StartCapture();

    // One second of silence while the streams settle, then the tone; chunks are
    // written on a 20 ms schedule, as a microphone would deliver them.
    std::atomic<bool> speaking{true};
    std::atomic<long long> toneStartNs{0};
    std::thread speaker([&] {
        const auto start = Clock::now();
        double phase = 0.0;
        for (int chunk = 0; speaking.load(); ++chunk) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * chunk));
            if (chunk < 50) {
                microphone.Write(std::vector<float>(kChunkSamples, 0.0f));
                continue;
            }
            if (chunk == 50)
                toneStartNs.store(Clock::now().time_since_epoch().count());
            microphone.Write(ToneSamples(kChunkSamples, kDeviceRate, phase, 0.5f));
        }
    });

    ASSERT_TRUE(PollUntil([&] { return toneStartNs.load() != 0; }));
    const std::size_t before = speakers.Samples().size();
    Clock::time_point arrival{};
    const bool heard = speakers.WaitFor(
        [&](const std::vector<float>& samples) {
            for (std::size_t i = before; i < samples.size(); ++i) {
                if (std::fabs(samples[i]) > kToneThreshold) {
                    arrival = Clock::now();
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(20));
    // Half a second more of the tone, for its frequency.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    speaking.store(false);
    speaker.join();

    graph.StopPlayback();
    graph.StopCapture();
    graph.ClearOutputDeviceFlags();
    graph.DestroyAudioGraphs();

    ASSERT_TRUE(heard) << "the tone never reached the speakers; echoed: " << server.Echoed();
    const auto delayMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             arrival.time_since_epoch() - Clock::duration(toneStartNs.load()))
                             .count();
    // Reported, not asserted: it depends on the machine and on the server's buffering.
    std::cout << "End-to-end delay, microphone FIFO to speaker FIFO: " << delayMs << " ms\n";
    RecordProperty("end_to_end_delay_ms", static_cast<int>(delayMs));

    const std::vector<float> played = speakers.Samples();
    std::vector<short> tone;
    for (std::size_t i = before; i < played.size(); ++i) {
        if (tone.empty() && std::fabs(played[i]) <= kToneThreshold)
            continue;
        tone.push_back(static_cast<short>(played[i] * 32767.0f));
    }
    ASSERT_GT(tone.size(), static_cast<std::size_t>(kDeviceRate / 4));
    long first = -1, last = -1;
    int periods = -1;
    const std::size_t end = static_cast<std::size_t>(kDeviceRate / 4);
    for (std::size_t i = 1; i < end; ++i) {
        if (tone[i - 1] < 0 && tone[i] >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++periods;
        }
    }
    ASSERT_GT(periods, 0);
    EXPECT_NEAR(periods * static_cast<double>(kDeviceRate) / (last - first), 440.0, 5.0);
}

}  // namespace
}  // namespace nubrix::test
