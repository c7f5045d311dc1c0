// What the audio engine costs at scale: N concurrent full-duplex interfaces. Each is
// one interface's transmit and receive filter on one UDP socket (127.0.0.2), capturing
// from its own paced endpoint and rendering to another; a reflector thread on 127.0.0.1
// sends every datagram back to the socket that sent it, so each interface hears its
// own stream.
//
// A run: the interfaces start, settle, then a steady phase of a few seconds is
// measured; then the transmitters stop, the last datagrams drain, everything stops,
// and only then the bare codec work of the same frames runs, alone.
// - Engine CPU: the process's CPU time over the steady phase (CLOCK_PROCESS_CPUTIME_ID)
//   less the reflector's thread and the paced device clock's thread (the audio
//   service's stand-in), both read through their own thread CPU clocks.
// - Bare codec: the frames encoded and the packets decoded in the steady phase, shared
//   over the interfaces (each with its own encoder and decoder, as in the engine) and
//   run on up to four threads; the figure is their CPU seconds summed, so it does not
//   depend on how many threads share it. Quiet interfaces decode nothing. A fresh Opus
//   encoder's first frames cost several times its later ones, so the floor is timed on
//   codecs warmed by kWarmFrames untimed frames each; the cold figure (fresh codecs) is
//   printed beside it. ratio = engine CPU / warm bare codec CPU.
// - Context switches: getrusage(RUSAGE_SELF) voluntary + involuntary over the steady
//   phase, less the reflector's and the clock's (from /proc/self/task/<tid>/status),
//   per interface per second.
// - Latency: the capture signal is a 440 Hz tone that stops for 100 ms every 500 ms.
//   The capture endpoint notes, as the transmitter reads it, when each onset after a
//   gap was captured (its stream position on the device clock); the render endpoint
//   looks for a level above 0.2 after 30 ms below 0.05, which the codec keeps, and
//   notes when that sample will be heard: the release time plus what is queued ahead
//   of it. Latency = heard - captured, matched to the latest onset read with a capture
//   time before it: misread only when the way from the transmitter's read to the
//   speaker (encode, reflector, receive, render queue) takes over 500 ms. Median and
//   99th percentile over all onsets heard in the steady phase.
// - Packets: sent (frames encoded, one per datagram), reflected, and received (the
//   receive filter's count) over the whole run once drained; lost = sent - received.
//   rx_lost is the receive filter's own gap count over the steady phase.
// - Frames late: capture frames dropped by overruns, and render time played with
//   nothing queued (underruns), per interface per second.
// - Memory: VmRSS once all interfaces run less before they start, per interface.
// - Quiet interfaces (silence suppression on, digital silence captured): the same
//   figures as an idle cost; keep-alives only on the wire.
// The load average at the start of the steady phase is reported with each run.
//
// Run inside scripts/in-test-netns.sh. --base_port=N (default 41000) gives the ports:
// interface i uses N+2i on 127.0.0.1 and N+2i+1 on 127.0.0.2. --measure_seconds=S sets
// the steady phase (default 5 s, 15 s for one interface so that it hears 30 onsets).
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "audio/codec/audio_codec_channel.h"
#include "base/ip_socket.h"
#include "bench/codec_floor.h"
#include "bench/interface_scale.h"
#include "bench/paced/paced_audio_backend.h"
#include "bench/thread_usage.h"
#include "platform/net/winsock.h"

namespace {

using Clock = std::chrono::steady_clock;
using nubrix::bench::CaptureName;
using nubrix::bench::LoadAverage;
using nubrix::bench::Percentile;
using nubrix::bench::RenderName;
using nubrix::bench::Usage;

// Long enough for the jitter buffers to prime and the first rate check (1 s) to pass.
constexpr auto kSettleTime = std::chrono::seconds(2);
constexpr int kMeasureSeconds = 5;
constexpr int kSingleMeasureSeconds = 15;
constexpr auto kSetUpLimit = std::chrono::seconds(60);
// Drained: no datagram reflected or received for this long.
constexpr auto kDrainQuiet = std::chrono::milliseconds(300);
constexpr auto kDrainLimit = std::chrono::seconds(10);
constexpr int kFramesPerSecond = 50;  // 20 ms frames
constexpr int kDeviceRate = static_cast<int>(nubrix::bench::kInterfaceDeviceRate);
// The transmit counters count captured bytes, at the device's rate.
constexpr int kDeviceFrameBytes = kDeviceRate / kFramesPerSecond * 2;
constexpr WORD kSilenceSuppressionMs = 500;
constexpr WORD kVadMs = 200;

std::uint16_t g_basePort = 41000;
int g_measureSeconds = 0;

std::uint16_t ServerPort(int path) {
    return static_cast<std::uint16_t>(g_basePort + 2 * path);
}
std::uint16_t ClientPort(int path) {
    return static_cast<std::uint16_t>(g_basePort + 2 * path + 1);
}

class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

namespace net = nubrix::net;

net::sockaddr_in Loopback(const char* address, std::uint16_t port) {
    net::sockaddr_in in{};
    in.sin_family = net::AF_INET;
    in.sin_port = net::htons(port);
    in.sin_addr.s_addr = net::inet_addr(address);
    return in;
}

// One socket per interface on 127.0.0.1, each connected to its interface: what arrives
// goes back. One thread waits on all of them at once.
class CReflector {
public:
    ~CReflector() { Stop(); }

    bool Open(int paths) {
        m_audio = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(paths));
        m_epoll = std::make_unique<CFd>(epoll_create1(EPOLL_CLOEXEC));
        m_stopFd = std::make_unique<CFd>(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (m_epoll->Get() < 0 || m_stopFd->Get() < 0 || !Watch(m_stopFd->Get(), kStopToken)) {
            return false;
        }
        for (int i = 0; i < paths; ++i) {
            auto socket = std::make_unique<CFd>(net::socket(net::AF_INET, net::SOCK_DGRAM, 0));
            const net::sockaddr_in local = Loopback("127.0.0.1", ServerPort(i));
            const net::sockaddr_in remote = Loopback("127.0.0.2", ClientPort(i));
            std::uint32_t nonBlocking = 1;
            if (socket->Get() < 0 ||
                net::bind(socket->Get(), reinterpret_cast<const net::sockaddr*>(&local),
                          sizeof local) < 0 ||
                net::WSAConnect(socket->Get(), reinterpret_cast<const net::sockaddr*>(&remote),
                                sizeof remote) < 0 ||
                net::ioctlsocket(socket->Get(), net::FIONBIO, &nonBlocking) < 0 ||
                !Watch(socket->Get(), static_cast<std::uint32_t>(i))) {
                return false;
            }
            m_sockets.push_back(std::move(socket));
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_stopFd->Get(), &one, sizeof one);
            m_thread.join();
        }
    }

    Usage ThreadUsage() {
        const pid_t tid = m_tid.load(std::memory_order_acquire);
        return tid == 0 ? Usage{} : nubrix::bench::ThreadUsage(m_thread.native_handle(), tid);
    }
    std::uint64_t Audio(std::size_t path) const {
        return m_audio[path].load(std::memory_order_relaxed);
    }
    std::uint64_t Datagrams() const { return m_datagrams.load(std::memory_order_relaxed); }
    std::uint64_t KeepAlives() const { return m_keepAlives.load(std::memory_order_relaxed); }
    std::uint64_t SendFailures() const { return m_sendFailures.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t kStopToken = 0xFFFFFFFFu;

    bool Watch(int fd, std::uint32_t token) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = token;
        return epoll_ctl(m_epoll->Get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void Run() {
        m_tid.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
        nubrix::bench::RunAboveAudioThreads(1);
        char datagram[kAudioDatagramMaxBytes];
        epoll_event events[64];
        for (;;) {
            const int ready = epoll_wait(m_epoll->Get(), events, 64, -1);
            if (ready < 0 && errno != EINTR) {
                return;
            }
            for (int e = 0; e < ready; ++e) {
                const std::uint32_t token = events[e].data.u32;
                if (token == kStopToken) {
                    return;
                }
                const int fd = m_sockets[token]->Get();
                int length = 0;
                while ((length = net::recvfrom(fd, datagram, sizeof datagram, 0, nullptr,
                                               nullptr)) >= 0) {
                    if (net::send(fd, datagram, length, 0) != length) {
                        m_sendFailures.fetch_add(1, std::memory_order_relaxed);
                    }
                    m_datagrams.fetch_add(1, std::memory_order_relaxed);
                    const AudioDatagramKind kind = ClassifyAudioDatagram(length);
                    if (kind == AudioDatagramKind::kAudio) {
                        m_audio[token].fetch_add(1, std::memory_order_relaxed);
                    } else if (kind == AudioDatagramKind::kKeepAlive) {
                        m_keepAlives.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
        }
    }

    std::unique_ptr<CFd> m_epoll;
    std::unique_ptr<CFd> m_stopFd;
    std::vector<std::unique_ptr<CFd>> m_sockets;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_audio;
    std::atomic<std::uint64_t> m_datagrams{0};
    std::atomic<std::uint64_t> m_keepAlives{0};
    std::atomic<std::uint64_t> m_sendFailures{0};
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

struct PathConfig {
    int codec = AUDIO_CODEC_OPUS_20MS;
    int rate = 48000;
    bool quiet = false;
};

// One interface's audio, configured in the order the interface client uses.
struct CInterfacePath {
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

    // Frames encoded so far, each sent as one datagram while voiced.
    std::uint64_t Sent() const {
        DWORD before = 0, encoded = 0, after = 0;
        tx->GetStatistics(&before, &encoded, &after);
        return before / static_cast<DWORD>(kDeviceFrameBytes);
    }
    std::uint64_t Received(std::uint64_t* lost = nullptr) const {
        DWORD received = 0, gaps = 0;
        rx->GetPacketCounts(&received, &gaps);
        if (lost != nullptr) {
            *lost = gaps;
        }
        return received;
    }
};

// Everything counted at one moment of a run.
struct Snapshot {
    Clock::time_point wall;
    Usage process;
    Usage reflector;
    Usage clock;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t gaps = 0;
    std::uint64_t keepAlives = 0;
    std::uint64_t overrunFrames = 0;
    std::uint64_t underrunFrames = 0;
    std::uint64_t onsets = 0;
    std::uint64_t unmatched = 0;
    std::uint64_t loudReleases = 0;
    std::uint64_t reads = 0;
    std::uint64_t readLagFrames = 0;
    std::uint64_t clockSets = 0;
    std::uint64_t clockLateNs = 0;
    // Per render endpoint: latencies noted so far.
    std::vector<std::uint32_t> latencies;
};

Snapshot Take(const std::vector<std::unique_ptr<CInterfacePath>>& paths,
              const nubrix::bench::PacedAudioBackend& backend, CReflector& reflector) {
    Snapshot snapshot;
    snapshot.reflector = reflector.ThreadUsage();
    snapshot.clock = backend.ClockUsage();
    snapshot.clockSets = backend.Clock().Sets();
    snapshot.clockLateNs = backend.Clock().LateNs();
    snapshot.process = nubrix::bench::ProcessUsage();
    snapshot.wall = Clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        snapshot.sent += paths[i]->Sent();
        std::uint64_t gaps = 0;
        snapshot.received += paths[i]->Received(&gaps);
        snapshot.gaps += gaps;
        const auto& capture = backend.Endpoint(2 * i);
        const auto& render = backend.Endpoint(2 * i + 1);
        snapshot.overrunFrames += capture.overrunFrames.load(std::memory_order_relaxed);
        snapshot.onsets += capture.onsets.load(std::memory_order_relaxed);
        snapshot.reads += capture.reads.load(std::memory_order_relaxed);
        snapshot.readLagFrames += capture.readLagFrames.load(std::memory_order_relaxed);
        snapshot.underrunFrames += render.underrunFrames.load(std::memory_order_relaxed);
        snapshot.unmatched += render.unmatchedOnsets.load(std::memory_order_relaxed);
        snapshot.loudReleases += render.loudReleases.load(std::memory_order_relaxed);
    }
    snapshot.latencies = nubrix::bench::LatencyCounts(backend, static_cast<int>(paths.size()));
    snapshot.keepAlives = reflector.KeepAlives();
    return snapshot;
}

// Waits until no datagram has been reflected or received for kDrainQuiet.
void Drain(const std::vector<std::unique_ptr<CInterfacePath>>& paths, const CReflector& reflector) {
    const auto limit = Clock::now() + kDrainLimit;
    std::uint64_t seen = ~std::uint64_t{0};
    auto quietSince = Clock::now();
    while (Clock::now() < limit) {
        std::uint64_t now = reflector.Datagrams();
        for (const auto& path : paths) {
            now += path->Received();
        }
        if (now != seen) {
            seen = now;
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= kDrainQuiet) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Arguments: interface count, codec id, codec rate, quiet (1) or voiced (0).
void BM_AudioPaths(benchmark::State& state) {
    const int pathCount = static_cast<int>(state.range(0));
    PathConfig config;
    config.codec = static_cast<int>(state.range(1));
    config.rate = static_cast<int>(state.range(2));
    config.quiet = state.range(3) != 0;
    const int measureSeconds = g_measureSeconds > 0 ? g_measureSeconds
                               : pathCount == 1     ? kSingleMeasureSeconds
                                                    : kMeasureSeconds;

    auto backend = std::make_shared<nubrix::bench::PacedAudioBackend>(
        nubrix::bench::InterfaceEndpoints(pathCount, config.quiet));
    nubrix::coreaudio::SetAudioBackend(backend);
    CReflector reflector;
    std::vector<std::unique_ptr<CInterfacePath>> paths;
    const std::uint64_t residentBefore = nubrix::bench::ResidentKb();
    bool ready = reflector.Open(pathCount);
    for (int i = 0; ready && i < pathCount; ++i) {
        paths.push_back(std::make_unique<CInterfacePath>());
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
        const double load = LoadAverage();
        const Snapshot first = Take(paths, *backend, reflector);
        std::this_thread::sleep_for(std::chrono::seconds(measureSeconds));
        const Snapshot last = Take(paths, *backend, reflector);
        const std::uint64_t residentAfter = nubrix::bench::ResidentKb();
        const double wall = std::chrono::duration<double>(last.wall - first.wall).count();
        state.SetIterationTime(wall);

        // The whole run's datagrams, once the transmitters have stopped and all drained.
        for (const auto& path : paths) {
            path->tx->CThread::Stop();
        }
        Drain(paths, reflector);
        std::uint64_t sent = 0, reflected = 0, received = 0, worstLost = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::uint64_t pathSent = paths[i]->Sent();
            const std::uint64_t pathReceived = paths[i]->Received();
            sent += pathSent;
            reflected += reflector.Audio(i);
            received += pathReceived;
            worstLost = std::max(worstLost, pathSent > pathReceived ? pathSent - pathReceived : 0);
        }
        for (const auto& path : paths) {
            path->rx.reset();
            path->tx.reset();
            path->socket.Close();
        }
        reflector.Stop();

        const Usage engine = (last.process - first.process) - (last.reflector - first.reflector) -
                             (last.clock - first.clock);
        const double perInterfaceSecond = 1.0 / (pathCount * wall);
        const auto encoded = last.sent - first.sent;
        const auto decoded = last.received - first.received;
        unsigned codecThreads = 0;
        const std::uint64_t floorDecodes = config.quiet ? 0 : decoded;
        const nubrix::bench::CodecFloorWork work{config.codec,
                                                 config.rate,
                                                 config.quiet,
                                                 nubrix::bench::kToneHz,
                                                 nubrix::bench::kMarkPeriodMs,
                                                 nubrix::bench::kMarkGapMs};
        const double codecColdCpu = nubrix::bench::BareCodecSeconds(work, pathCount, encoded,
                                                                    floorDecodes, 0, &codecThreads);
        const double codecCpu = nubrix::bench::BareCodecSeconds(
            work, pathCount, encoded, floorDecodes, nubrix::bench::kWarmFrames, &codecThreads);

        state.counters["interfaces"] = pathCount;
        state.counters["load1"] = load;
        state.counters["wall_s"] = wall;
        state.counters["engine_cpu_s"] = engine.cpuSeconds;
        state.counters["engine_cores"] = engine.cpuSeconds / wall;
        state.counters["codec_cpu_s"] = codecCpu;
        state.counters["codec_cold_cpu_s"] = codecColdCpu;
        state.counters["codec_threads"] = codecThreads;
        state.counters["ratio"] = engine.cpuSeconds / codecCpu;
        state.counters["ratio_cold"] = engine.cpuSeconds / codecColdCpu;
        state.counters["codec_ms_per_if_s"] = 1000.0 * codecCpu * perInterfaceSecond;
        state.counters["engine_ms_per_if_s"] = 1000.0 * engine.cpuSeconds * perInterfaceSecond;
        nubrix::bench::ReportSwitchesAndMemory(state, engine, perInterfaceSecond, residentBefore,
                                               residentAfter, pathCount);
        state.counters["reflector_cpu_s"] = (last.reflector - first.reflector).cpuSeconds;
        state.counters["clock_cpu_s"] = (last.clock - first.clock).cpuSeconds;
        state.counters["tx_frames"] = static_cast<double>(encoded);
        state.counters["tx_short_pct"] =
            100.0 * (1.0 - static_cast<double>(encoded) * perInterfaceSecond / kFramesPerSecond);
        // How long a capture packet waits for the transmitter, on average.
        const auto reads = static_cast<double>(last.reads - first.reads);
        state.counters["read_lag_ms"] =
            reads == 0 ? 0.0
                       : 1000.0 * static_cast<double>(last.readLagFrames - first.readLagFrames) /
                             kDeviceRate / reads;
        // How late the device clock set a capture event, on average: part of that lag.
        const auto sets = static_cast<double>(last.clockSets - first.clockSets);
        state.counters["clock_late_ms"] =
            sets == 0 ? 0.0
                      : 1e-6 * static_cast<double>(last.clockLateNs - first.clockLateNs) / sets;
        state.counters["overrun_ms_per_if_s"] =
            1000.0 * static_cast<double>(last.overrunFrames - first.overrunFrames) / kDeviceRate *
            perInterfaceSecond;
        if (config.quiet) {
            state.counters["keep_alives"] = static_cast<double>(last.keepAlives - first.keepAlives);
            state.counters["idle_cpu_ms_per_s"] = 1000.0 * engine.cpuSeconds / wall;
            state.counters["idle_cpu_us_per_if_s"] = 1e6 * engine.cpuSeconds * perInterfaceSecond;
            state.counters["idle_ctx_per_s"] = static_cast<double>(engine.Switches()) / wall;
            continue;
        }
        const std::vector<float> latencies =
            nubrix::bench::Latencies(*backend, first.latencies, last.latencies, false);
        const std::vector<float> queued =
            nubrix::bench::Latencies(*backend, first.latencies, last.latencies, true);
        state.counters["lat_med_ms"] = Percentile(latencies, 0.5);
        state.counters["lat_p99_ms"] = Percentile(latencies, 0.99);
        state.counters["lat_max_ms"] = latencies.empty() ? 0.0 : latencies.back();
        state.counters["lat_queued_med_ms"] = Percentile(queued, 0.5);
        state.counters["lat_n"] = static_cast<double>(latencies.size());
        state.counters["onsets"] = static_cast<double>(last.onsets - first.onsets);
        state.counters["onsets_unmatched"] = static_cast<double>(last.unmatched - first.unmatched);
        state.counters["loud_renders"] =
            static_cast<double>(last.loudReleases - first.loudReleases);
        state.counters["rx_packets"] = static_cast<double>(decoded);
        state.counters["rx_lost"] = static_cast<double>(last.gaps - first.gaps);
        state.counters["underrun_ms_per_if_s"] =
            1000.0 * static_cast<double>(last.underrunFrames - first.underrunFrames) / kDeviceRate *
            perInterfaceSecond;
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["reflected"] = static_cast<double>(reflected);
        state.counters["received"] = static_cast<double>(received);
        state.counters["lost"] = static_cast<double>(sent - std::min(sent, received));
        state.counters["lost_worst_if"] = static_cast<double>(worstLost);
    }
    paths.clear();
    nubrix::coreaudio::SetAudioBackend(nullptr);
}

}  // namespace

BENCHMARK(BM_AudioPaths)
    ->ArgNames({"interfaces", "codec", "rate", "quiet"})
    ->Args({1, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({50, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({200, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({400, AUDIO_CODEC_OPUS_20MS, 48000, 0})
    ->Args({200, AUDIO_CODEC_PCM_20MS, 16000, 0})
    ->Args({1, AUDIO_CODEC_OPUS_20MS, 48000, 1})
    ->Args({200, AUDIO_CODEC_OPUS_20MS, 48000, 1})
    ->Args({400, AUDIO_CODEC_OPUS_20MS, 48000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    nubrix::bench::RaiseOpenFileLimit();
    // Our own flags first; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* kPortFlag = "--base_port=";
        constexpr const char* kMeasureFlag = "--measure_seconds=";
        if (std::strncmp(argv[i], kPortFlag, std::strlen(kPortFlag)) == 0) {
            g_basePort = static_cast<std::uint16_t>(std::atoi(argv[i] + std::strlen(kPortFlag)));
        } else if (std::strncmp(argv[i], kMeasureFlag, std::strlen(kMeasureFlag)) == 0) {
            g_measureSeconds = std::atoi(argv[i] + std::strlen(kMeasureFlag));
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
