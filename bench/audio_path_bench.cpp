// Transmit cost per 20 ms frame: the transmit thread captures from a scripted endpoint,
// encodes and sends to a socket on 127.0.0.1. The time is the process's CPU time, so
// the thread's polling sleeps do not count; the "cpu_per_frame" counter is that CPU
// time divided by the frames sent.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/audio_datagram.h"
#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "base/ip_socket.h"
#include "platform/coreaudio/scripted/scripted_backend.h"
#include "platform/win32/time.h"

namespace {

constexpr int kFramesPerBatch = 50;  // one second of audio per iteration
constexpr std::uint16_t kFirstPort = 47000;

void BM_TransmitFrame(benchmark::State& state, BYTE codecId, int rate) {
    auto backend = nubrix::coreaudio::InstallScriptedAudioBackend();
    nubrix::coreaudio::ScriptedEndpoint endpoint;
    endpoint.id = "mic";
    endpoint.flow = eCapture;
    endpoint.friendlyName = "Bench Microphone";
    endpoint.channels = 1;
    endpoint.rate = static_cast<std::uint32_t>(rate);
    backend->AddEndpoint(endpoint);

    // The receiving end needs a known port: the first free one of a few.
    CIpSocket receiver;
    std::uint16_t port = kFirstPort;
    while (receiver.OpenUdp("127.0.0.1", port, "127.0.0.1", 0) != 0) {
        if (++port == kFirstPort + 100) {
            state.SkipWithError("no free loopback port");
            return;
        }
    }
    CIpSocket sender;
    if (sender.OpenUdp("127.0.0.1", 0, "127.0.0.1", port) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    auto filter = std::make_unique<CAudioTxFilter>();
    filter->SetNativeAudioFormat(0, 1, 2, rate);
    filter->SetInputDeviceName("Bench Microphone");
    filter->SetSocket(&sender);
    filter->SetEncodedAudioFormat(1, 2, rate);
    filter->SetSilenceSuppressionTime(0);
    filter->SetVadTime(0);
    filter->SetFramesPerPacket(2, 2);
    CAudioCodecChannel* codec = nullptr;
    filter->SetAudioCodec(codecId, &codec);
    filter->SetClientId(1);

    const int frameSamples = rate / 50;
    std::vector<float> frame(static_cast<size_t>(frameSamples));
    double phase = 0.0;
    const double step = 2.0 * std::numbers::pi * 440.0 / rate;
    BYTE drain[kAudioDatagramMaxBytes];
    DWORD expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerBatch; ++i) {
            for (float& sample : frame) {
                sample = 0.3f * static_cast<float>(std::sin(phase));
                phase += step;
            }
            backend->QueueCapturePacket("mic", frame);
        }
        expected += static_cast<DWORD>(kFramesPerBatch * frameSamples * 2);
        DWORD before = 0, encoded = 0, after = 0;
        do {
            Sleep(5);
            while (receiver.Receive(drain, sizeof(drain)) > 0) {
            }
            filter->GetStatistics(&before, &encoded, &after);
        } while (before < expected);
    }
    filter.reset();
    nubrix::coreaudio::SetAudioBackend(nullptr);
    const double frames = static_cast<double>(state.iterations()) * kFramesPerBatch;
    state.counters["cpu_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

}  // namespace

BENCHMARK_CAPTURE(BM_TransmitFrame, Opus48kHz, AUDIO_CODEC_OPUS_20MS, 48000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransmitFrame, Pcm16kHz, AUDIO_CODEC_PCM_20MS, 16000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
