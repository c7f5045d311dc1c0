// The main window's 100 ms timer over many interface clients, on the real clock, for
// tests and benchmarks that run many interfaces at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/client.h"

namespace nubrix::test {

// The main window's 100 ms timer over many clients, on the real clock: the polls of
// the connected ones, the logic inputs of all, at most one connect, the posted restarts.
class MainWindowTicks : public CClientParent {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kTick = std::chrono::milliseconds(100);

    explicit MainWindowTicks(std::vector<std::unique_ptr<CClient>>& clients)
        : m_clients(clients), m_next(Clock::now()) {}

    void PostCommand(int command, int interfaceIndex) override {
        std::lock_guard guard(m_lock);
        m_posted.emplace_back(command, interfaceIndex);
    }

    void Tick() {
        // A connect that blocked past the next tick is not made up for with ticks in a
        // row: as a window timer, the next one fires once, at once.
        m_next = std::max(m_next + kTick, Clock::now());
        std::this_thread::sleep_until(m_next);
        for (auto& client : m_clients) {
            if (client->GetState() == CLIENT_STATE_CONNECTED && !client->PollConnection()) {
                ++m_lost;
            }
            if (client->GetState() == CLIENT_STATE_CONNECTED) {
                client->PollVoiceActivity();
            }
            client->SendLogicInputStates();
        }
        for (auto& client : m_clients) {
            if (client->IsReadyToConnect()) {
                client->Connect();
                break;
            }
        }
        std::vector<std::pair<int, int>> posted;
        {
            std::lock_guard guard(m_lock);
            posted.swap(m_posted);
        }
        for (const auto& [command, index] : posted) {
            if (command == ID_RESTART_AUDIO) {
                m_clients[static_cast<std::size_t>(index)]->RestartAudioCaptureAndPlayback();
            }
        }
    }

    int Connected() const {
        int count = 0;
        for (const auto& client : m_clients) {
            count += client->GetState() == CLIENT_STATE_CONNECTED;
        }
        return count;
    }
    int Lost() const { return m_lost; }

private:
    std::vector<std::unique_ptr<CClient>>& m_clients;
    Clock::time_point m_next;
    int m_lost = 0;
    std::mutex m_lock;
    std::vector<std::pair<int, int>> m_posted;
};

}  // namespace nubrix::test
