// What many concurrent full-duplex audio paths cost. Each path is one interface's
// transmit and receive filter on one UDP socket (127.0.0.2), capturing a tone from its
// own paced endpoint and rendering to another; a server thread on 127.0.0.1 reflects
// every datagram back to the path that sent it. The process's CPU time over 10 s of
// wall time (less the server thread's own) is set against a single thread's plain
// codec calls on the same number of frames. Quiet paths (silence suppression on,
// digital silence captured) show what an idle path costs: keep-alives only on the wire,
// yet every frame is still encoded, so their codec figure is silence encoded only.
//
// Run inside scripts/in-test-netns.sh. --base_port=N (default 41000) gives the ports:
// path i uses N+2i on 127.0.0.1 and N+2i+1 on 127.0.0.2.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "audio/codec/audio_codec_channel.h"
#include "base/ip_socket.h"
#include "bench/paced_audio_backend.h"
#include "platform/win32/time.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMeasureTime = std::chrono::seconds(10);
constexpr auto kSettleTime = std::chrono::seconds(1);
constexpr auto kSetUpLimit = std::chrono::seconds(30);
constexpr int kFramesPerSecond = 50;  // 20 ms frames
constexpr int kDeviceRate = 48000;
// The transmit counters count captured bytes, at the device's rate.
constexpr int kDeviceFrameBytes = kDeviceRate / kFramesPerSecond * 2;
constexpr WORD kSilenceSuppressionMs = 500;
constexpr WORD kVadMs = 200;

std::uint16_t g_basePort = 41000;

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The process's user and system CPU seconds.
void UserSystemSeconds(double* user, double* system) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    *user = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
    *system = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
}

std::uint16_t ServerPort(int path) {
    return static_cast<std::uint16_t>(g_basePort + 2 * path);
}
std::uint16_t ClientPort(int path) {
    return static_cast<std::uint16_t>(g_basePort + 2 * path + 1);
}

// One socket per path on 127.0.0.1, each connected to its path: what arrives goes back.
class EchoServer {
public:
    bool Open(int paths) {
        for (int i = 0; i < paths; ++i) {
            auto socket = std::make_unique<CIpSocket>();
            if (socket->OpenUdp("127.0.0.1", ServerPort(i), "127.0.0.2", ClientPort(i)) != 0) {
                return false;
            }
            m_sockets.push_back(std::move(socket));
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~EchoServer() {
        m_stop.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    double CpuSeconds() const { return m_cpuSeconds.load(std::memory_order_relaxed); }
    std::uint64_t Echoed() const { return m_echoed.load(std::memory_order_relaxed); }
    std::uint64_t KeepAlives() const { return m_keepAlives.load(std::memory_order_relaxed); }

private:
    void Run() {
        BYTE datagram[kAudioDatagramMaxBytes];
        while (!m_stop.load(std::memory_order_relaxed)) {
            bool any = false;
            for (const auto& socket : m_sockets) {
                int length = 0;
                while ((length = socket->Receive(datagram, sizeof(datagram))) > 0) {
                    any = true;
                    socket->Send(datagram, length);
                    m_echoed.fetch_add(1, std::memory_order_relaxed);
                    if (ClassifyAudioDatagram(length) == AudioDatagramKind::kKeepAlive) {
                        m_keepAlives.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
            m_cpuSeconds.store(::CpuSeconds(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
            if (!any) {
                Sleep(1);
            }
        }
    }

    std::vector<std::unique_ptr<CIpSocket>> m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_cpuSeconds{0.0};
    std::atomic<std::uint64_t> m_echoed{0};
    std::atomic<std::uint64_t> m_keepAlives{0};
    std::thread m_thread;
};

struct PathConfig {
    int codec = AUDIO_CODEC_OPUS_20MS;
    int rate = 48000;
    bool quiet = false;
};

std::string CaptureName(int path) {
    return "Bench Microphone " + std::to_string(path);
}
std::string RenderName(int path) {
    return "Bench Speakers " + std::to_string(path);
}

// One interface's audio, configured in the order the interface client uses.
struct Path {
    CIpSocket socket;
    std::unique_ptr<CAudioTxFilter> tx;
    std::unique_ptr<CAudioRxFilter> rx;

    bool Start(int index, const PathConfig& config) {
        if (socket.OpenUdp("127.0.0.2", ClientPort(index), "127.0.0.1", ServerPort(index)) != 0) {
            return false;
        }
        tx = std::make_unique<CAudioTxFilter>();
        rx = std::make_unique<CAudioRxFilter>();
        tx->SetNativeAudioFormat(0, 1, 2, config.rate);
        rx->SetNativeAudioFormat(0, 1, 2, config.rate);
        const std::string input = CaptureName(index);
        const std::string output = RenderName(index);
        tx->SetInputDeviceName(input.c_str());
        tx->SetSocket(&socket);
        tx->SetEncodedAudioFormat(1, 2, config.rate);
        tx->SetSilenceSuppressionTime(config.quiet ? kSilenceSuppressionMs : 0);
        tx->SetVadTime(config.quiet ? kVadMs : 0);
        tx->SetFramesPerPacket(1, 1);
        CAudioCodecChannel* txCodec = nullptr;
        tx->SetAudioCodec(config.codec, &txCodec);
        tx->SetClientId(static_cast<WORD>(index + 1));
        rx->SetOutputDeviceName(output.c_str());
        rx->SetJitterBuffer(0, 20);
        rx->SetFramesPerPacket(1);
        rx->SetResequencerDepth(6);
        rx->SetSocket(&socket);
        rx->SetEncodedAudioFormat(1, 2, config.rate);
        rx->SetEchoCancellation(0, txCodec);
        rx->SetEncryption(0, nullptr, 0);
        rx->SetAudioCodec(config.codec);
        rx->SetVolumeRange(5000, 0);
        rx->SetAudioOutputVolume(0);
        rx->Run();
        return true;
    }

    void Stop() {
        tx.reset();
        rx.reset();
        socket.Close();
    }
};

std::vector<nubrix::bench::PacedEndpoint> Endpoints(int paths, const PathConfig& config) {
    std::vector<nubrix::bench::PacedEndpoint> endpoints;
    for (int i = 0; i < paths; ++i) {
        nubrix::bench::PacedEndpoint capture;
        capture.id = "capture-" + std::to_string(i);
        capture.flow = eCapture;
        capture.friendlyName = CaptureName(i);
        capture.channels = 1;
        capture.rate = kDeviceRate;
        capture.tone = !config.quiet;
        endpoints.push_back(capture);
        nubrix::bench::PacedEndpoint render;
        render.id = "render-" + std::to_string(i);
        render.flow = eRender;
        render.friendlyName = RenderName(i);
        render.channels = 2;
        render.rate = kDeviceRate;
        endpoints.push_back(render);
    }
    return endpoints;
}

struct PathTotals {
    std::uint64_t txFrames = 0;  // frames encoded
    std::uint64_t rxPackets = 0;
    std::uint64_t rxLost = 0;
    std::uint64_t loudReleases = 0;
};

PathTotals Totals(std::vector<std::unique_ptr<Path>>& paths,
                  const nubrix::bench::PacedAudioBackend& backend) {
    PathTotals totals;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        DWORD before = 0, encoded = 0, after = 0;
        paths[i]->tx->GetStatistics(&before, &encoded, &after);
        totals.txFrames += before / static_cast<DWORD>(kDeviceFrameBytes);
        DWORD received = 0, lost = 0;
        paths[i]->rx->GetPacketCounts(&received, &lost);
        totals.rxPackets += received;
        totals.rxLost += lost;
        totals.loudReleases +=
            backend.Endpoint(2 * i + 1).loudReleases.load(std::memory_order_relaxed);
    }
    return totals;
}

// One thread's plain codec calls on frames frames, in CPU seconds: the tone encoded
// and decoded, or (quiet) silence encoded only, as nothing comes back.
double BareCodecSeconds(const PathConfig& config, std::uint64_t frames) {
    CAudioCodecChannel encoder(static_cast<BYTE>(config.codec));
    encoder.SetEncodedAudioFormat(1, 2, config.rate);
    encoder.SetNativeAudioFormat(1, 2, config.rate);
    encoder.InitializeEncoder();
    CAudioCodecChannel decoder(static_cast<BYTE>(config.codec));
    decoder.SetEncodedAudioFormat(1, 2, config.rate);
    decoder.SetNativeAudioFormat(1, 2, config.rate);
    decoder.InitializeDecoder();
    const int samples = encoder.GetNativeFrameSamples();
    // One second of the tone, repeated: the same signal the paths capture.
    std::vector<short> tone(static_cast<std::size_t>(samples * kFramesPerSecond));
    for (std::size_t k = 0; !config.quiet && k < tone.size(); ++k) {
        tone[k] = static_cast<short>(
            0.4 * 32767.0 *
            std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(k) / config.rate));
    }
    std::vector<short> frame(static_cast<std::size_t>(samples));
    std::vector<short> decoded(CAudioRxFilter::kDecodeBufferBytes / 2);
    BYTE payload[CAudioCodecChannel::kMaxPayloadBytes];
    const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (std::uint64_t f = 0; f < frames; ++f) {
        const std::size_t offset = (f % kFramesPerSecond) * static_cast<std::size_t>(samples);
        std::memcpy(frame.data(), tone.data() + offset, frame.size() * sizeof(short));
        int length = static_cast<int>(sizeof(payload));
        encoder.Encode(frame.data(), samples, payload, &length);
        if (!config.quiet) {
            int count = static_cast<int>(decoded.size());
            decoder.Decode(payload, length, decoded.data(), &count);
        }
        benchmark::DoNotOptimize(decoded.data());
    }
    return CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
}

// Arguments: path count, codec id, codec rate, quiet (1) or voiced (0).
void BM_AudioPaths(benchmark::State& state) {
    const int pathCount = static_cast<int>(state.range(0));
    PathConfig config;
    config.codec = static_cast<int>(state.range(1));
    config.rate = static_cast<int>(state.range(2));
    config.quiet = state.range(3) != 0;

    auto backend = std::make_shared<nubrix::bench::PacedAudioBackend>(Endpoints(pathCount, config));
    nubrix::coreaudio::SetAudioBackend(backend);
    EchoServer server;
    std::vector<std::unique_ptr<Path>> paths;
    bool ready = server.Open(pathCount);
    for (int i = 0; ready && i < pathCount; ++i) {
        paths.push_back(std::make_unique<Path>());
        ready = paths.back()->Start(i, config);
    }
    const auto setUpEnd = Clock::now() + kSetUpLimit;
    for (const auto& path : paths) {
        while (ready && !path->rx->IsReceiving()) {
            ready = Clock::now() < setUpEnd;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    for (auto _ : state) {
        if (!ready) {
            state.SkipWithError("sockets or filters did not come up");
            break;
        }
        std::this_thread::sleep_for(kSettleTime);
        const PathTotals first = Totals(paths, *backend);
        const std::uint64_t keepAlivesBefore = server.KeepAlives();
        const double serverBefore = server.CpuSeconds();
        double userBefore = 0.0, systemBefore = 0.0;
        UserSystemSeconds(&userBefore, &systemBefore);
        const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto wallStart = Clock::now();
        std::this_thread::sleep_for(kMeasureTime);
        const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        double userAfter = 0.0, systemAfter = 0.0;
        UserSystemSeconds(&userAfter, &systemAfter);
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        const double serverCpu = server.CpuSeconds() - serverBefore;
        const PathTotals last = Totals(paths, *backend);
        state.SetIterationTime(wall);

        const double engineCpu = processCpu - serverCpu;
        const auto txFrames = static_cast<double>(last.txFrames - first.txFrames);
        const auto rxPackets = static_cast<double>(last.rxPackets - first.rxPackets);
        state.counters["paths"] = pathCount;
        state.counters["engine_cpu_s"] = engineCpu;
        state.counters["server_cpu_s"] = serverCpu;
        // Server included: where the time goes, in the kernel (sleeps, wake-ups, sockets)
        // or in user code.
        state.counters["process_user_s"] = userAfter - userBefore;
        state.counters["process_sys_s"] = systemAfter - systemBefore;
        state.counters["cores_busy"] = engineCpu / wall;
        state.counters["tx_frames"] = txFrames;
        state.counters["rx_packets"] = rxPackets;
        state.counters["rx_lost"] = static_cast<double>(last.rxLost - first.rxLost);
        state.counters["loud_renders"] =
            static_cast<double>(last.loudReleases - first.loudReleases);
        state.counters["cpu_pct_per_path"] = 100.0 * engineCpu / wall / pathCount;
        if (config.quiet) {
            state.counters["keep_alives"] =
                static_cast<double>(server.KeepAlives() - keepAlivesBefore);
        }
        // The same frames as plain codec calls: N x 500 of them.
        const std::uint64_t bareFrames =
            static_cast<std::uint64_t>(pathCount) * kFramesPerSecond *
            static_cast<std::uint64_t>(std::chrono::seconds(kMeasureTime).count());
        const double codecCpu = BareCodecSeconds(config, bareFrames);
        state.counters["codec_cpu_s"] = codecCpu;
        state.counters["ratio"] = engineCpu / codecCpu;
        state.counters["overhead_pct"] = 100.0 * (engineCpu / codecCpu - 1.0);
    }
    for (const auto& path : paths) {
        path->Stop();
    }
    paths.clear();
    nubrix::coreaudio::SetAudioBackend(nullptr);
}

}  // namespace

BENCHMARK(BM_AudioPaths)
    ->ArgNames({"paths", "codec", "rate", "quiet"})
    ->Args({1, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({50, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({200, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({200, AUDIO_CODEC_PCM_20MS, 16000, 0})
    ->Args({1, AUDIO_CODEC_OPUS_20MS, 48000, 1})
    ->Args({200, AUDIO_CODEC_OPUS_20MS, 48000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Our own flag first; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* kFlag = "--base_port=";
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
            g_basePort = static_cast<std::uint16_t>(std::atoi(argv[i] + std::strlen(kFlag)));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
