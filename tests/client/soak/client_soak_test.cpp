// Fifty interfaces logged in at once against one server for a minute of real time, each
// with its own login name, client id and microphone tone: every datagram the server gets
// comes from the address of the id it carries, every interface plays its own tone back,
// and after the logout the process holds the descriptors and threads it started with.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/paced/paced_audio_backend.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "logic/logic_io.h"
#include "platform/coreaudio/audio_backend.h"
#include "platform/registry/store.h"
#include "tests/client/soak/main_window_ticks.h"
#include "tests/server/multi_client_server.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInterfaces = 50;
constexpr auto kSoakTime = std::chrono::seconds(60);
// Far beyond the 5 s that one connect per tick needs, on a machine with every core busy.
constexpr auto kAllConnectedLimit = std::chrono::seconds(30);
constexpr auto kReleaseLimit = std::chrono::seconds(20);
// The tones are 40 Hz apart; a neighbour's tone is far outside this.
constexpr double kToneToleranceHz = 10.0;
// A quarter of the minute's audio in each direction: loss under load is allowed,
// silence is not.
constexpr std::uint64_t kMinDatagrams = 60 * 50 / 4;
constexpr std::uint64_t kMinPlayedFrames = 60 * MultiClientServer::kRate / 4;

std::string LoginOf(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "soak%02d", index);
    return name;
}
// Unlike the interface index, so that an id taken from the wrong place shows.
std::int16_t ClientIdOf(int index) {
    return static_cast<std::int16_t>(300 + 7 * index);
}
std::uint32_t ToneOf(int index) {
    // Up to 2263 Hz, below 4 kHz; no whole number of periods in a 10 ms packet, so
    // packets start at every phase and a count of sign changes is unbiased.
    return 303 + 40 * static_cast<std::uint32_t>(index);
}
std::string MicrophoneOf(int index) {
    return "Soak Microphone " + std::to_string(index);
}
std::string SpeakersOf(int index) {
    return "Soak Speakers " + std::to_string(index);
}

std::size_t EntriesOf(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

std::vector<MultiClientServer::Account> Accounts() {
    std::vector<MultiClientServer::Account> accounts;
    for (int i = 0; i < kInterfaces; ++i) {
        accounts.push_back({LoginOf(i), ClientIdOf(i)});
    }
    return accounts;
}

std::vector<bench::PacedEndpoint> Endpoints() {
    std::vector<bench::PacedEndpoint> endpoints;
    for (int i = 0; i < kInterfaces; ++i) {
        endpoints.push_back({"soak-mic-" + std::to_string(i), eCapture, MicrophoneOf(i), 1,
                             MultiClientServer::kRate, true, ToneOf(i)});
        endpoints.push_back({"soak-out-" + std::to_string(i), eRender, SpeakersOf(i), 1,
                             MultiClientServer::kRate, false, 0});
    }
    return endpoints;
}

class ClientSoakTest : public ::testing::Test {
protected:
    // What one interface traced, for the message of a failed login.
    std::string TracesOf(const std::string& login) const {
        std::string lines;
        for (const std::string& text : m_trace.Texts()) {
            if (text.find(login) != std::string::npos) {
                lines += text;
            }
        }
        return lines;
    }

    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("machine"));
        std::filesystem::create_directories(m_dir.File("user"));
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("");
        g_appProfile.Create();
        g_appProfile.SetServerIPAddress("127.0.0.1");
        g_appProfile.SetDataIpPort(m_server.Port());
        g_appProfile.SetClientIPAddress("127.0.0.2");
        for (int i = 0; i < kInterfaces; ++i) {
            CDeviceRegistry subkey(i);
            subkey.Create();
            subkey.SetUserNameAndPassword(LoginOf(i), "pw");
            subkey.SetAudioInputDevice(1, MicrophoneOf(i));
            subkey.SetAudioOutputDevice(1, SpeakersOf(i));
        }
        m_backend = std::make_shared<bench::PacedAudioBackend>(Endpoints());
        coreaudio::SetAudioBackend(m_backend);
    }

    void TearDown() override {
        m_clients.clear();
        coreaudio::SetAudioBackend(nullptr);
        g_appProfile.Close();
        registry::ResetStoreLocation();
    }

    TempDir m_dir;
    DebugOutputCapture m_trace;
    MultiClientServer m_server{Accounts()};
    std::shared_ptr<bench::PacedAudioBackend> m_backend;
    CLogicIo m_logicIo;
    std::vector<std::unique_ptr<CClient>> m_clients;
};

TEST_F(ClientSoakTest, FiftyInterfacesKeepTheirOwnAudioForAMinuteAndReleaseEverything) {
    const std::size_t startFds = EntriesOf("/proc/self/fd");
    const std::size_t startThreads = EntriesOf("/proc/self/task");

    MainWindowTicks window(m_clients);
    CClientDevices devices = DefaultClientDevices();
    devices.logicIo = &m_logicIo;
    for (int i = 0; i < kInterfaces; ++i) {
        m_clients.push_back(std::make_unique<CClient>(devices));
        m_clients.back()->Initialize(i);
        m_clients.back()->SetState(CLIENT_STATE_READY_TO_CONNECT);
        m_clients.back()->SetParentWindow(&window);
        // As the automatic login asks for all of them at once.
        m_clients.back()->RequestConnection();
    }

    const auto connectDeadline = Clock::now() + kAllConnectedLimit;
    while (window.Connected() < kInterfaces && Clock::now() < connectDeadline) {
        window.Tick();
    }
    for (const auto& client : m_clients) {
        ASSERT_EQ(client->GetState(), CLIENT_STATE_CONNECTED)
            << client->GetInterfaceIndex() << ": " << client->GetStatus() << "\n"
            << TracesOf(LoginOf(client->GetInterfaceIndex()));
    }
    EXPECT_EQ(m_server.LoginsServed(), static_cast<std::size_t>(kInterfaces));
    for (int i = 0; i < kInterfaces; ++i) {
        EXPECT_EQ(m_clients[i]->GetClientId(), ClientIdOf(i)) << LoginOf(i);
        EXPECT_TRUE(m_clients[i]->IsAudioStarted()) << LoginOf(i);
    }

    const auto soakEnd = Clock::now() + kSoakTime;
    while (Clock::now() < soakEnd) {
        window.Tick();
    }
    EXPECT_EQ(window.Lost(), 0);
    EXPECT_EQ(window.Connected(), kInterfaces);

    EXPECT_EQ(m_server.Misrouted(), 0u);
    for (int i = 0; i < kInterfaces; ++i) {
        const MultiClientServer::AccountAudio sent = m_server.Audio(ClientIdOf(i));
        EXPECT_GE(sent.datagrams, kMinDatagrams) << LoginOf(i);
        EXPECT_NEAR(sent.ToneHz(), ToneOf(i), kToneToleranceHz) << LoginOf(i) << " sent";
        const bench::PacedEndpointState& speakers = m_backend->Endpoint(2 * i + 1);
        const std::uint64_t frames = speakers.loudFrames.load();
        EXPECT_GE(frames, kMinPlayedFrames) << LoginOf(i);
        // Sign changes per step between neighbouring samples of one release.
        const std::uint64_t steps = frames - speakers.loudReleases.load();
        const double playedHz = steps == 0 ? 0.0
                                           : static_cast<double>(speakers.loudCrossings.load()) *
                                                 MultiClientServer::kRate / 2.0 /
                                                 static_cast<double>(steps);
        EXPECT_NEAR(playedHz, ToneOf(i), kToneToleranceHz) << LoginOf(i) << " played";
    }

    for (auto& client : m_clients) {
        client->Disconnect();
        EXPECT_EQ(client->GetState(), CLIENT_STATE_READY_TO_CONNECT);
        EXPECT_FALSE(client->IsAudioStarted());
    }
    m_clients.clear();
    EXPECT_TRUE(WaitUntil([&] { return m_server.OpenConnections() == 0; }, kReleaseLimit));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return EntriesOf("/proc/self/fd") <= startFds &&
                   EntriesOf("/proc/self/task") <= startThreads;
        },
        kReleaseLimit));
    EXPECT_EQ(EntriesOf("/proc/self/fd"), startFds);
    EXPECT_EQ(EntriesOf("/proc/self/task"), startThreads);
    const std::vector<std::string> failures = m_server.Failures();
    EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace nubrix::test
