// What whole interfaces cost at scale: N interface clients logged in to the many-client
// test server, as the main window logs them in, each streaming Opus at 48 kHz in 20 ms
// frames both ways on its own paced endpoints; the server sends every datagram back
// to its sender, so each interface hears itself. Everything an interface runs (its
// connection, the main window's ticks over it, its audio threads) is measured.
//
// A run: all log in, their audio starts, settles, then a steady phase of a few seconds
// is measured; then the transmitters stop, the last datagrams drain, all log out, and
// only then the bare codec work of the same frames runs, alone.
// - CPU: the process's CPU time over the steady phase less the test server's two
//   threads and the paced device clock's (the audio service's stand-in), each read
//   through its own thread CPU clock, per interface-second.
// - Codec floor: the frames encoded and the packets decoded in the steady phase on
//   fresh codecs warmed with 100 untimed frames each (bench/codec_floor.h); ratio =
//   CPU / warm floor, ratio_cold against the floor of unwarmed codecs. The same frames
//   are also coded one of each interface in turn (codec_in_turn), and threads that only
//   sleep on a CWakeEvent are woken as often as the interfaces' threads were
//   (bench/wake_floor.h); ratio_in_turn_and_wakes = CPU / the sum of both.
// - Context switches: getrusage(RUSAGE_SELF) over the steady phase less those of the
//   server's and the clock's threads (/proc/self/task/<tid>/status), per interface per
//   second.
// - Packets: frames sent (the transmit filters' count), audio datagrams the server
//   echoed, and packets the receive filters counted, over the whole run once drained;
//   lost = sent - received; udp_drops counts the datagrams the namespace's sockets
//   dropped for a full receive buffer (the server's and the interfaces' alike).
// - Latency: capture onset to the moment it is heard, as the audio scale benchmark
//   times it (bench/paced/paced_audio_backend.h): median and 99th percentile of the steady
//   phase, and the median of the part queued in the render stream.
// - Memory: VmRSS with all interfaces streaming less before the first was made.
// - Quiet interfaces (silence suppression on in the records, digital silence captured):
//   idle CPU per second per interface.
// The load average at the start of the steady phase is reported with each run.
//
// Runs inside scripts/in-test-netns.sh. --measure_seconds=S sets the steady phase
// (default 5 s, 15 s for one interface so that it hears 30 onsets).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_graph.h"
#include "audio/audio_rx_filter.h"
#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "bench/client_fleet.h"
#include "bench/codec_floor.h"
#include "bench/interface_scale.h"
#include "bench/paced/paced_audio_backend.h"
#include "bench/thread_usage.h"
#include "bench/wake_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
using nubrix::bench::CClientFleet;
using nubrix::bench::Percentile;
using nubrix::bench::Usage;
using nubrix::test::MultiClientServer;

constexpr auto kConnectLimit = std::chrono::seconds(300);
constexpr auto kStartLimit = std::chrono::seconds(60);
// Long enough for the jitter buffers to prime and the first rate check (1 s) to pass.
constexpr auto kSettleTime = std::chrono::seconds(2);
constexpr int kMeasureSeconds = 5;
constexpr int kSingleMeasureSeconds = 15;
// Drained: no datagram echoed or received for this long.
constexpr auto kDrainQuiet = std::chrono::milliseconds(300);
constexpr auto kDrainLimit = std::chrono::seconds(10);
constexpr int kCodecRate = 48000;
// The bare wakes are timed this long at most and scaled to the steady phase.
constexpr double kWakeFloorSeconds = 3.0;
constexpr int kFramesPerSecond = 50;  // 20 ms frames
// The transmit counters count captured bytes, at the device's rate.
constexpr int kDeviceFrameBytes =
    static_cast<int>(nubrix::bench::kInterfaceDeviceRate) / kFramesPerSecond * 2;
constexpr std::uint16_t kSilenceSuppressionMs = 500;
constexpr std::uint16_t kVadMs = 200;
// As the audio scale benchmark's receive filters, so that latencies compare.
constexpr std::uint16_t kJitterBufferMs = 20;

int g_measureSeconds = 0;

MultiClientServer::AudioSettings RecordsFor(bool quiet) {
    MultiClientServer::AudioSettings audio;
    audio.codec = AUDIO_CODEC_OPUS_20MS;
    audio.rate = kCodecRate;
    audio.complexityOffset = 0;  // Opus's own complexity, 10
    audio.silenceSuppressionMs = quiet ? kSilenceSuppressionMs : 0;
    audio.vadMs = quiet ? kVadMs : 0;
    audio.jitterBufferMs = kJitterBufferMs;
    return audio;
}

CAudioTxFilter* TxOf(const CClient& client) {
    CAudioGraph* graph = client.GetAudioGraph();
    return graph != nullptr ? graph->GetAudioTxFilter() : nullptr;
}
CAudioRxFilter* RxOf(const CClient& client) {
    CAudioGraph* graph = client.GetAudioGraph();
    return graph != nullptr ? graph->GetAudioRxFilter() : nullptr;
}

// Frames encoded so far, each sent as one datagram while voiced.
std::uint64_t Sent(const CClient& client) {
    DWORD before = 0, encoded = 0, after = 0;
    if (CAudioTxFilter* tx = TxOf(client)) {
        tx->GetStatistics(&before, &encoded, &after);
    }
    return before / static_cast<DWORD>(kDeviceFrameBytes);
}
std::uint64_t Received(const CClient& client, std::uint64_t* lost = nullptr) {
    DWORD received = 0, gaps = 0;
    if (CAudioRxFilter* rx = RxOf(client)) {
        rx->GetPacketCounts(&received, &gaps);
    }
    if (lost != nullptr) {
        *lost = gaps;
    }
    return received;
}

Usage ServerUsage(MultiClientServer& server) {
    Usage total;
    for (const MultiClientServer::ThreadId& thread : server.Threads()) {
        if (thread.tid != 0) {
            const Usage usage = nubrix::bench::ThreadUsage(thread.handle, thread.tid);
            total.cpuSeconds += usage.cpuSeconds;
            total.voluntarySwitches += usage.voluntarySwitches;
            total.involuntarySwitches += usage.involuntarySwitches;
        }
    }
    return total;
}

std::uint64_t ServerEchoed(const CClientFleet& fleet, MultiClientServer& server) {
    std::uint64_t echoed = 0;
    for (int i = 0; i < fleet.Count(); ++i) {
        echoed += server.Audio(CClientFleet::ClientIdOf(i)).echoed;
    }
    return echoed;
}

// Datagrams the namespace's UDP sockets dropped for a full receive buffer (the server's
// and the interfaces' alike), from the "Udp:" lines of /proc/net/snmp.
std::uint64_t UdpReceiveBufferErrors() {
    std::FILE* file = std::fopen("/proc/net/snmp", "r");
    if (file == nullptr) {
        return 0;
    }
    char names[1024];
    char values[1024];
    std::uint64_t errors = 0;
    while (std::fgets(names, sizeof names, file) != nullptr) {
        if (std::strncmp(names, "Udp:", 4) != 0 ||
            std::fgets(values, sizeof values, file) == nullptr) {
            continue;
        }
        // The first "Udp:" pair: a header of field names, then their values.
        char* nameSave = nullptr;
        char* valueSave = nullptr;
        for (char *name = strtok_r(names, " \n", &nameSave),
                  *value = strtok_r(values, " \n", &valueSave);
             name != nullptr && value != nullptr; name = strtok_r(nullptr, " \n", &nameSave),
                  value = strtok_r(nullptr, " \n", &valueSave)) {
            if (std::strcmp(name, "RcvbufErrors") == 0) {
                errors = std::strtoull(value, nullptr, 10);
            }
        }
        break;
    }
    std::fclose(file);
    return errors;
}

// Everything counted at one moment of a run.
struct Snapshot {
    Clock::time_point wall;
    Usage process;
    Usage server;
    Usage clock;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t gaps = 0;
    std::uint64_t echoed = 0;
    std::uint64_t udpDrops = 0;
    std::uint64_t overrunFrames = 0;
    std::uint64_t underrunFrames = 0;
    std::uint64_t onsets = 0;
    std::uint64_t unmatched = 0;
    std::vector<std::uint32_t> latencies;
};

Snapshot Take(CClientFleet& fleet) {
    Snapshot snapshot;
    snapshot.server = ServerUsage(fleet.GetServer());
    snapshot.clock = fleet.Backend().ClockUsage();
    snapshot.process = nubrix::bench::ProcessUsage();
    snapshot.wall = Clock::now();
    const nubrix::bench::PacedAudioBackend& backend = fleet.Backend();
    for (std::size_t i = 0; i < fleet.Clients().size(); ++i) {
        const CClient& client = *fleet.Clients()[i];
        snapshot.sent += Sent(client);
        std::uint64_t gaps = 0;
        snapshot.received += Received(client, &gaps);
        snapshot.gaps += gaps;
        const auto& capture = backend.Endpoint(2 * i);
        const auto& render = backend.Endpoint(2 * i + 1);
        snapshot.overrunFrames += capture.overrunFrames.load(std::memory_order_relaxed);
        snapshot.onsets += capture.onsets.load(std::memory_order_relaxed);
        snapshot.underrunFrames += render.underrunFrames.load(std::memory_order_relaxed);
        snapshot.unmatched += render.unmatchedOnsets.load(std::memory_order_relaxed);
    }
    snapshot.latencies = nubrix::bench::LatencyCounts(backend, fleet.Count());
    snapshot.echoed = ServerEchoed(fleet, fleet.GetServer());
    snapshot.udpDrops = UdpReceiveBufferErrors();
    return snapshot;
}

// Every interface connected with its audio running; voiced ones also hear themselves.
bool AllStreaming(const CClientFleet& fleet, bool quiet) {
    for (const auto& client : fleet.Clients()) {
        const CAudioRxFilter* rx = RxOf(*client);
        if (TxOf(*client) == nullptr || rx == nullptr || (!quiet && !rx->IsReceiving())) {
            return false;
        }
    }
    return true;
}

// Ticks until nothing has been echoed or received for kDrainQuiet.
void Drain(CClientFleet& fleet) {
    std::uint64_t seen = ~std::uint64_t{0};
    auto quietSince = Clock::now();
    fleet.TickUntil(
        [&] {
            std::uint64_t now = ServerEchoed(fleet, fleet.GetServer());
            for (const auto& client : fleet.Clients()) {
                now += Received(*client);
            }
            if (now != seen) {
                seen = now;
                quietSince = Clock::now();
            }
            return Clock::now() - quietSince >= kDrainQuiet;
        },
        kDrainLimit);
}

// Arguments: interface count, quiet (1) or voiced (0).
void BM_WholeInterfaces(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool quiet = state.range(1) != 0;
    const int measureSeconds = g_measureSeconds > 0 ? g_measureSeconds
                               : count == 1         ? kSingleMeasureSeconds
                                                    : kMeasureSeconds;

    for (auto _ : state) {
        CClientFleet fleet(count, nubrix::bench::InterfaceEndpoints(count, quiet),
                           RecordsFor(quiet));
        const std::uint64_t residentBefore = nubrix::bench::ResidentKb();
        const std::uint64_t udpDropsBefore = UdpReceiveBufferErrors();
        fleet.LogIn();
        if (!fleet.TickUntilConnected(kConnectLimit)) {
            const std::string what =
                "not every interface logged in: " + std::to_string(fleet.Connected()) +
                " connected, " + std::to_string(fleet.GetServer().LoginsServed()) +
                " logins served";
            state.SkipWithError(what.c_str());
            break;
        }
        if (!fleet.TickUntil([&] { return AllStreaming(fleet, quiet); }, kStartLimit)) {
            state.SkipWithError("not every interface's audio came up");
            break;
        }
        fleet.TickFor(kSettleTime);
        const double load = nubrix::bench::LoadAverage();
        const Snapshot first = Take(fleet);
        fleet.TickFor(std::chrono::seconds(measureSeconds));
        const Snapshot last = Take(fleet);
        const std::uint64_t residentAfter = nubrix::bench::ResidentKb();
        const double wall = std::chrono::duration<double>(last.wall - first.wall).count();
        state.SetIterationTime(wall);

        // The whole run's datagrams, once the transmitters have stopped and all drained.
        for (const auto& client : fleet.Clients()) {
            if (CAudioTxFilter* tx = TxOf(*client)) {
                tx->CThread::Stop();
            }
        }
        Drain(fleet);
        MultiClientServer& server = fleet.GetServer();
        std::uint64_t sent = 0, received = 0, worstLost = 0;
        for (const auto& client : fleet.Clients()) {
            const std::uint64_t clientSent = Sent(*client);
            const std::uint64_t clientReceived = Received(*client);
            sent += clientSent;
            received += clientReceived;
            worstLost = std::max(worstLost, clientSent - std::min(clientSent, clientReceived));
        }
        const std::uint64_t echoed = ServerEchoed(fleet, server);
        const std::uint64_t udpDrops = UdpReceiveBufferErrors() - udpDropsBefore;
        const std::uint64_t misrouted = server.Misrouted();
        const int lostConnections = static_cast<int>(server.LoginsServed()) - count;
        fleet.LogOut();

        const Usage program = (last.process - first.process) - (last.server - first.server) -
                              (last.clock - first.clock);
        const double perInterfaceSecond = 1.0 / (count * wall);
        const std::uint64_t encoded = last.sent - first.sent;
        const std::uint64_t decoded = quiet ? 0 : last.received - first.received;
        const nubrix::bench::CodecFloorWork work{AUDIO_CODEC_OPUS_20MS,
                                                 kCodecRate,
                                                 quiet,
                                                 nubrix::bench::kToneHz,
                                                 nubrix::bench::kMarkPeriodMs,
                                                 nubrix::bench::kMarkGapMs};
        unsigned codecThreads = 0;
        const double codecColdCpu =
            nubrix::bench::BareCodecSeconds(work, count, encoded, decoded, 0, &codecThreads);
        const double codecCpu = nubrix::bench::BareCodecSeconds(
            work, count, encoded, decoded, nubrix::bench::kWarmFrames, &codecThreads);
        const double codecInTurnCpu = nubrix::bench::BareCodecSeconds(
            work, count, encoded, decoded, nubrix::bench::kWarmFrames, &codecThreads,
            nubrix::bench::CodecOrder::kInTurn);
        // The interfaces' wakes, spread over their two audio threads.
        const double switchesPerInterfaceSecond =
            static_cast<double>(program.Switches()) * perInterfaceSecond;
        const double wakeSeconds = std::min(wall, kWakeFloorSeconds);
        const double wakeCpu =
            nubrix::bench::BareWakeSeconds(2 * count, switchesPerInterfaceSecond / 2, wakeSeconds) *
            wall / wakeSeconds;

        state.counters["interfaces"] = count;
        state.counters["load1"] = load;
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = program.cpuSeconds;
        state.counters["cpu_ms_per_if_s"] = 1000.0 * program.cpuSeconds * perInterfaceSecond;
        state.counters["codec_ms_per_if_s"] = 1000.0 * codecCpu * perInterfaceSecond;
        state.counters["codec_cold_ms_per_if_s"] = 1000.0 * codecColdCpu * perInterfaceSecond;
        state.counters["ratio"] = codecCpu > 0.0 ? program.cpuSeconds / codecCpu : 0.0;
        state.counters["ratio_cold"] = codecColdCpu > 0.0 ? program.cpuSeconds / codecColdCpu : 0.0;
        // The same frames coded one of each interface in turn, and the bare wakes.
        state.counters["codec_in_turn_ms_per_if_s"] = 1000.0 * codecInTurnCpu * perInterfaceSecond;
        state.counters["wake_ms_per_if_s"] = 1000.0 * wakeCpu * perInterfaceSecond;
        state.counters["ratio_in_turn_and_wakes"] =
            codecInTurnCpu + wakeCpu > 0.0 ? program.cpuSeconds / (codecInTurnCpu + wakeCpu) : 0.0;
        nubrix::bench::ReportSwitchesAndMemory(state, program, perInterfaceSecond, residentBefore,
                                               residentAfter, count);
        state.counters["server_cpu_s"] = (last.server - first.server).cpuSeconds;
        state.counters["clock_cpu_s"] = (last.clock - first.clock).cpuSeconds;
        state.counters["tx_frames"] = static_cast<double>(encoded);
        state.counters["overrun_ms_per_if_s"] =
            1000.0 * static_cast<double>(last.overrunFrames - first.overrunFrames) /
            nubrix::bench::kInterfaceDeviceRate * perInterfaceSecond;
        state.counters["misrouted"] = static_cast<double>(misrouted);
        state.counters["relogins"] = lostConnections;
        if (quiet) {
            state.counters["idle_cpu_ms_per_s_per_if"] =
                1000.0 * program.cpuSeconds * perInterfaceSecond;
            state.counters["idle_ctx_per_s_per_if"] =
                static_cast<double>(program.Switches()) * perInterfaceSecond;
            continue;
        }
        const std::vector<float> latencies =
            nubrix::bench::Latencies(fleet.Backend(), first.latencies, last.latencies, false);
        state.counters["lat_med_ms"] = Percentile(latencies, 0.5);
        state.counters["lat_p99_ms"] = Percentile(latencies, 0.99);
        state.counters["lat_n"] = static_cast<double>(latencies.size());
        state.counters["onsets"] = static_cast<double>(last.onsets - first.onsets);
        state.counters["onsets_unmatched"] = static_cast<double>(last.unmatched - first.unmatched);
        state.counters["lat_queued_med_ms"] = Percentile(
            nubrix::bench::Latencies(fleet.Backend(), first.latencies, last.latencies, true), 0.5);
        state.counters["rx_packets"] = static_cast<double>(decoded);
        state.counters["echoed_steady"] = static_cast<double>(last.echoed - first.echoed);
        state.counters["udp_drops_steady"] = static_cast<double>(last.udpDrops - first.udpDrops);
        state.counters["rx_lost"] = static_cast<double>(last.gaps - first.gaps);
        state.counters["underrun_ms_per_if_s"] =
            1000.0 * static_cast<double>(last.underrunFrames - first.underrunFrames) /
            nubrix::bench::kInterfaceDeviceRate * perInterfaceSecond;
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["echoed"] = static_cast<double>(echoed);
        state.counters["received"] = static_cast<double>(received);
        state.counters["lost"] = static_cast<double>(sent - std::min(sent, received));
        state.counters["lost_worst_if"] = static_cast<double>(worstLost);
        state.counters["udp_drops"] = static_cast<double>(udpDrops);
    }
}

}  // namespace

BENCHMARK(BM_WholeInterfaces)
    ->ArgNames({"interfaces", "quiet"})
    ->Args({1, 0})
    ->Args({50, 0})
    ->Args({200, 0})
    ->Args({400, 0})
    ->Args({1, 1})
    ->Args({200, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    nubrix::bench::RaiseOpenFileLimit();
    // Our own flag first; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* kMeasureFlag = "--measure_seconds=";
        if (std::strncmp(argv[i], kMeasureFlag, std::strlen(kMeasureFlag)) == 0) {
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
