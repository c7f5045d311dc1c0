// Interface clients logged in to the many-client test server as the main window logs
// them in, one connect per 100 ms tick, each on its own pair of paced endpoints:
// interface i captures from endpoint 2i and renders to endpoint 2i+1. The registry
// store lives in a temporary folder and traces are dropped for the fleet's life.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/paced/paced_audio_backend.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "logic/logic_io.h"
#include "platform/coreaudio/audio_backend.h"
#include "platform/registry/store.h"
#include "platform/win32/debug_output.h"
#include "tests/client/soak/main_window_ticks.h"
#include "tests/server/multi_client_server.h"
#include "tests/support/temp_dir.h"

namespace nubrix::bench {

class CClientFleet {
public:
    using Clock = std::chrono::steady_clock;
    using Server = test::MultiClientServer;

    static std::int16_t ClientIdOf(int index) { return static_cast<std::int16_t>(100 + index); }

    CClientFleet(int count, const std::vector<PacedEndpoint>& endpoints,
                 const Server::AudioSettings& audio = {})
        : m_count(count), m_server(Accounts(count), audio), m_window(m_clients) {
        CDeviceRegistry::InitProfile("");
        g_appProfile.Create();
        g_appProfile.SetServerIPAddress("127.0.0.1");
        g_appProfile.SetDataIpPort(m_server.Port());
        g_appProfile.SetClientIPAddress("127.0.0.2");
        for (int i = 0; i < count; ++i) {
            CDeviceRegistry subkey(i);
            subkey.Create();
            subkey.SetUserNameAndPassword(LoginOf(i), "pw");
            subkey.SetAudioInputDevice(1, endpoints[2 * static_cast<std::size_t>(i)].friendlyName);
            subkey.SetAudioOutputDevice(
                1, endpoints[2 * static_cast<std::size_t>(i) + 1].friendlyName);
        }
        m_backend = std::make_shared<PacedAudioBackend>(endpoints);
        coreaudio::SetAudioBackend(m_backend);
    }

    ~CClientFleet() {
        LogOut();
        coreaudio::SetAudioBackend(nullptr);
        g_appProfile.Close();
        registry::ResetStoreLocation();
        win32::SetDebugOutputSink(nullptr, nullptr);
    }

    CClientFleet(const CClientFleet&) = delete;
    CClientFleet& operator=(const CClientFleet&) = delete;

    // Makes every client, each asking for its connection; the ticks connect them.
    void LogIn() {
        CClientDevices devices = DefaultClientDevices();
        devices.logicIo = &m_logicIo;
        for (int i = 0; i < m_count; ++i) {
            m_clients.push_back(std::make_unique<CClient>(devices));
            m_clients.back()->Initialize(i);
            m_clients.back()->SetState(CLIENT_STATE_READY_TO_CONNECT);
            m_clients.back()->SetParentWindow(&m_window);
            m_clients.back()->RequestConnection();
        }
    }

    // Ticks until done() holds, at most for limit; whether it held.
    template <typename Done>
    bool TickUntil(Done done, Clock::duration limit) {
        const auto start = Clock::now();
        while (!done()) {
            if (Clock::now() - start >= limit) {
                return false;
            }
            m_window.Tick();
        }
        return true;
    }

    bool TickUntilConnected(Clock::duration limit) {
        return TickUntil([this] { return m_window.Connected() == m_count; }, limit);
    }

    void TickFor(Clock::duration time) {
        const auto start = Clock::now();
        while (Clock::now() - start < time) {
            m_window.Tick();
        }
    }

    void LogOut() {
        for (auto& client : m_clients) {
            client->Disconnect();
        }
        m_clients.clear();
    }

    int Count() const { return m_count; }
    int Connected() const { return m_window.Connected(); }
    Server& GetServer() { return m_server; }
    PacedAudioBackend& Backend() { return *m_backend; }
    const std::vector<std::unique_ptr<CClient>>& Clients() const { return m_clients; }

private:
    static std::string LoginOf(int index) {
        char name[24];
        std::snprintf(name, sizeof name, "bench%03d", index);
        return name;
    }

    static void DiscardTrace(const char*, void*) {}

    // The registry store's folders, in use until the fleet is gone.
    struct Store {
        Store() {
            win32::SetDebugOutputSink(&DiscardTrace, nullptr);
            std::filesystem::create_directories(dir.File("machine"));
            std::filesystem::create_directories(dir.File("user"));
            registry::SetStoreLocation({dir.File("machine"), dir.File("user")});
        }
        test::TempDir dir;
    };

    static std::vector<Server::Account> Accounts(int count) {
        std::vector<Server::Account> accounts;
        for (int i = 0; i < count; ++i) {
            accounts.push_back({LoginOf(i), ClientIdOf(i)});
        }
        return accounts;
    }

    int m_count;
    Store m_store;
    Server m_server;
    std::shared_ptr<PacedAudioBackend> m_backend;
    CLogicIo m_logicIo;
    std::vector<std::unique_ptr<CClient>> m_clients;
    test::MainWindowTicks m_window;
};

}  // namespace nubrix::bench
