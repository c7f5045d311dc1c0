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

// The tone as the speakers played it: rising zero crossings counted only within the
// stretches where it sounds. On a loaded machine the endpoint may run dry and play
// silence between two stretches; that silence is no part of the tone's period.
struct PlayedTone {
    int periods = 0;
    long span = 0;  // samples from the first to the last counted crossing, per stretch
    int stretches = 0;
    double Frequency(int rate) const {
        return span > 0 ? periods * static_cast<double>(rate) / span : 0.0;
    }
};

// Quiet for a whole period of the tone: the tone itself is never that long below the
// threshold, so this is silence between stretches.
constexpr std::size_t kQuietSamples = kDeviceRate / 440 + 1;

// Measures from sample from on, until the counted span reaches spanLimit.
PlayedTone MeasurePlayedTone(const std::vector<float>& played, std::size_t from, long spanLimit) {
    PlayedTone tone;
    std::size_t begin = from;
    while (begin < played.size() && tone.span < spanLimit) {
        // One stretch: up to the next quiet run, or to the end of what was played.
        std::size_t end = begin, quiet = 0;
        while (end < played.size() && quiet < kQuietSamples) {
            quiet = std::fabs(played[end]) < kToneThreshold ? quiet + 1 : 0;
            ++end;
        }
        const std::size_t stretchEnd = quiet >= kQuietSamples ? end - quiet : end;
        long first = -1, last = -1;
        int periods = -1;
        for (std::size_t i = begin + 1; i < stretchEnd; ++i) {
            if (played[i - 1] < 0.0f && played[i] >= 0.0f) {
                if (first < 0)
                    first = static_cast<long>(i);
                last = static_cast<long>(i);
                ++periods;
                if (tone.span + (last - first) >= spanLimit)
                    break;
            }
        }
        if (periods > 0) {
            tone.periods += periods;
            tone.span += last - first;
            ++tone.stretches;
        }
        // Past the quiet run to where the tone sounds again.
        begin = end;
        while (begin < played.size() && std::fabs(played[begin]) < kToneThreshold)
            ++begin;
    }
    return tone;
}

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
    // A quarter second of the tone, for its frequency.
    constexpr long kMeasuredSpan = kDeviceRate / 4;
    const bool measured =
        heard &&
        speakers.WaitFor(
            [&](const std::vector<float>& samples) {
                return MeasurePlayedTone(samples, before, kMeasuredSpan).span >= kMeasuredSpan;
            },
            std::chrono::seconds(30));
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

    const PlayedTone tone = MeasurePlayedTone(speakers.Samples(), before, kMeasuredSpan);
    ASSERT_TRUE(measured) << "a quarter second of the tone never played; periods: " << tone.periods
                          << " over " << tone.span << " samples";
    EXPECT_NEAR(tone.Frequency(kDeviceRate), 440.0, 5.0)
        << tone.periods << " periods in " << tone.stretches << " stretches";
}

}  // namespace
}  // namespace nubrix::test
