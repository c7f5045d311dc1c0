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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/paced_audio_backend.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "logic/logic_io.h"
#include "platform/coreaudio/audio_backend.h"
#include "platform/registry/store.h"
#include "platform/win32/debug_output.h"
#include "tests/client/soak/main_window_ticks.h"
#include "tests/server/multi_client_server.h"
#include "tests/support/temp_dir.h"

namespace {

using nubrix::test::MainWindowTicks;
using nubrix::test::MultiClientServer;
using Clock = std::chrono::steady_clock;

// Long enough for the per-second figures to settle beyond the start of the streams.
constexpr auto kAudioRunTime = std::chrono::seconds(10);
// With one connect per 100 ms tick, 200 interfaces need at least 20 s, so the limit only ends a
// run that is stuck.
constexpr auto kConnectLimit = std::chrono::seconds(300);

// The server's accounts and the clients' stored settings both take their names from here, so they
// agree. Index 7 gives "bench007".
std::string LoginOf(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "bench%03d", index);
    return name;
}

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

void DiscardTrace(const char*, void*) {}

void BM_LoginRunLogout(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    nubrix::win32::SetDebugOutputSink(&DiscardTrace, nullptr);
    nubrix::test::TempDir dir;
    std::filesystem::create_directories(dir.File("machine"));
    std::filesystem::create_directories(dir.File("user"));
    // Settings go to a temporary directory for the run, so the benchmark does not write to the
    // user's own store.
    nubrix::registry::SetStoreLocation({dir.File("machine"), dir.File("user")});

    std::vector<MultiClientServer::Account> accounts;
    std::vector<nubrix::bench::PacedEndpoint> endpoints;
    for (int i = 0; i < count; ++i) {
        accounts.push_back({LoginOf(i), static_cast<std::int16_t>(100 + i)});
        endpoints.push_back({"mic-" + std::to_string(i), eCapture, "Mic " + std::to_string(i), 1,
                             MultiClientServer::kRate, true, 440});
        endpoints.push_back({"out-" + std::to_string(i), eRender, "Out " + std::to_string(i), 1,
                             MultiClientServer::kRate, false, 0});
    }

    for (auto _ : state) {
        // Declared first in the iteration, so the server outlives the clients. It must also exist
        // before the profile is written, which needs its port.
        MultiClientServer server(accounts);
        CDeviceRegistry::InitProfile("");
        g_appProfile.Create();
        g_appProfile.SetServerIPAddress("127.0.0.1");
        g_appProfile.SetDataIpPort(server.Port());
        g_appProfile.SetClientIPAddress("127.0.0.2");
        for (int i = 0; i < count; ++i) {
            CDeviceRegistry subkey(i);
            subkey.Create();
            subkey.SetUserNameAndPassword(LoginOf(i), "pw");
            // The device names must equal the friendly names of the endpoints built above, "Mic 3"
            // and "Out 3" for interface 3.
            subkey.SetAudioInputDevice(1, "Mic " + std::to_string(i));
            subkey.SetAudioOutputDevice(1, "Out " + std::to_string(i));
        }
        auto backend = std::make_shared<nubrix::bench::PacedAudioBackend>(endpoints);
        nubrix::coreaudio::SetAudioBackend(backend);
        // The clients get a pointer to this object through devices, so it is declared before them
        // and destroyed after them.
        CLogicIo logicIo;
        std::vector<std::unique_ptr<CClient>> clients;
        MainWindowTicks window(clients);
        CClientDevices devices = DefaultClientDevices();
        devices.logicIo = &logicIo;
        // Taken after the server, settings and backend are set up, so that their memory does not
        // count towards the interfaces.
        const double rssBefore = RssKiB();
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<CClient>(devices));
            // The index selects the settings written under CDeviceRegistry(i) above.
            clients.back()->Initialize(i);
            clients.back()->SetState(CLIENT_STATE_READY_TO_CONNECT);
            clients.back()->SetParentWindow(&window);
            // Every request is made before the clock starts; the ticks below then carry the
            // connects out one at a time.
            clients.back()->RequestConnection();
        }

        const auto start = Clock::now();
        while (window.Connected() < count && Clock::now() - start < kConnectLimit) {
            window.Tick();
        }
        const double connectSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        // There is no return here, so the clients are still disconnected and the backend and
        // profile released after a failed login.
        if (window.Connected() < count) {
            state.SkipWithError("not every interface logged in");
        }
        state.SetIterationTime(connectSeconds);

        // The server's time is taken off both at the start and at the end, so the difference
        // covers only the rest of the process.
        const double cpuBefore = ProcessCpuSeconds() - server.CpuSeconds();
        const auto runStart = Clock::now();
        while (Clock::now() - runStart < kAudioRunTime) {
            window.Tick();
        }
        const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();
        const double cpu = ProcessCpuSeconds() - server.CpuSeconds() - cpuBefore;
        const double rssRunning = RssKiB();

        const auto teardownStart = Clock::now();
        // All clients are disconnected before the first is destroyed, and the teardown time covers
        // both steps.
        for (auto& client : clients) {
            client->Disconnect();
        }
        clients.clear();
        const double teardownSeconds =
            std::chrono::duration<double>(Clock::now() - teardownStart).count();
        nubrix::coreaudio::SetAudioBackend(nullptr);
        g_appProfile.Close();

        // For 200 interfaces connected in 20.5 s, the ticks account for 20 s and 500 ms is
        // reported.
        state.counters["beyond_tick_floor_ms"] = (connectSeconds - count * 0.1) * 1000.0;
        // 200 interfaces over 10 s are 2000 interface-seconds, so 4 s of CPU time would give
        // 0.002.
        state.counters["cpu_s_per_interface_s"] = cpu / (count * runSeconds);
        state.counters["rss_kib_per_interface"] = (rssRunning - rssBefore) / count;
        state.counters["teardown_ms"] = teardownSeconds * 1000.0;
        state.counters["misrouted"] = static_cast<double>(server.Misrouted());
    }
    // The store is pointed away from the temporary directory before dir goes out of scope.
    nubrix::registry::ResetStoreLocation();
    nubrix::win32::SetDebugOutputSink(nullptr, nullptr);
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
