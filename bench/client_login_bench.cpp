// Logging in N interfaces against the many-client test server, one connect per 100 ms
// tick as the main window does, then their audio running, then the logout of all.
// Reported per run: the time to all connected beyond the N x 100 ms that the ticks take
// anyway, the program's CPU seconds per interface-second of running audio (the test
// server's own threads left out), its resident memory per logged-in interface, and the
// teardown time. Runs inside scripts/in-test-netns.sh (loopback only).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/client_fleet.h"
#include "bench/paced/paced_audio_backend.h"
#include "tests/server/multi_client_server.h"

namespace {

using nubrix::bench::CClientFleet;
using nubrix::test::MultiClientServer;
using Clock = std::chrono::steady_clock;

// Long enough for the per-second figures to settle beyond the start of the streams.
constexpr auto kAudioRunTime = std::chrono::seconds(10);
// With one connect per 100 ms tick, 200 interfaces need at least 20 s, so the limit only ends a
// run that is stuck.
constexpr auto kConnectLimit = std::chrono::seconds(300);

// User plus system time of the whole process. The test server runs in this process too, so the
// caller subtracts the server's own share.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The second field of statm is the resident size in pages: 5000 pages of 4096 bytes are 20000 KiB.
double RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_LoginRunLogout(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<nubrix::bench::PacedEndpoint> endpoints;
    for (int i = 0; i < count; ++i) {
        endpoints.push_back({"mic-" + std::to_string(i), eCapture, "Mic " + std::to_string(i), 1,
                             MultiClientServer::kRate, true, 440});
        endpoints.push_back({"out-" + std::to_string(i), eRender, "Out " + std::to_string(i), 1,
                             MultiClientServer::kRate, false, 0});
    }

    for (auto _ : state) {
        CClientFleet fleet(count, endpoints);
        const double rssBefore = RssKiB();
        fleet.LogIn();

        const auto start = Clock::now();
        const bool connected = fleet.TickUntilConnected(kConnectLimit);
        const double connectSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!connected) {
            state.SkipWithError("not every interface logged in");
        }
        state.SetIterationTime(connectSeconds);

        MultiClientServer& server = fleet.GetServer();
        const double cpuBefore = ProcessCpuSeconds() - server.CpuSeconds();
        const auto runStart = Clock::now();
        fleet.TickFor(kAudioRunTime);
        const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();
        const double cpu = ProcessCpuSeconds() - server.CpuSeconds() - cpuBefore;
        const double rssRunning = RssKiB();

        const auto teardownStart = Clock::now();
        fleet.LogOut();
        const double teardownSeconds =
            std::chrono::duration<double>(Clock::now() - teardownStart).count();

        state.counters["beyond_tick_floor_ms"] = (connectSeconds - count * 0.1) * 1000.0;
        state.counters["cpu_s_per_interface_s"] = cpu / (count * runSeconds);
        state.counters["rss_kib_per_interface"] = (rssRunning - rssBefore) / count;
        state.counters["teardown_ms"] = teardownSeconds * 1000.0;
        state.counters["misrouted"] = static_cast<double>(server.Misrouted());
    }
}

// One iteration is a complete login, run and logout, with over 10 s of audio, so it is not
// repeated.
BENCHMARK(BM_LoginRunLogout)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
