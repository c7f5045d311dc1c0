// What waking alone costs: threads that do nothing but sleep on a CWakeEvent, woken in
// turn by one setter as often as the interfaces' threads were woken. Their CPU is the
// part of an interface's cost that no work of its own can remove while each frame wakes
// its threads; the setter stands for the device and the network, and is not counted.
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/thread_usage.h"
#include "platform/win32/wake_event.h"

namespace nubrix::bench {

// CPU seconds of `threads` sleepers over `seconds`, each woken wakesPerSecond times a
// second, summed.
inline double BareWakeSeconds(int threads, double wakesPerSecond, double seconds) {
    if (threads <= 0 || wakesPerSecond <= 0.0) {
        return 0.0;
    }
    std::vector<std::unique_ptr<CWakeEvent>> events;
    for (int i = 0; i < threads; ++i) {
        events.push_back(std::make_unique<CWakeEvent>());
    }
    std::atomic<bool> stop{false};
    std::vector<double> used(static_cast<std::size_t>(threads), 0.0);
    std::vector<std::thread> sleepers;
    for (int i = 0; i < threads; ++i) {
        sleepers.emplace_back([&, i] {
            const double start = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
            while (!stop.load(std::memory_order_relaxed)) {
                events[static_cast<std::size_t>(i)]->Wait(std::chrono::microseconds(-1));
            }
            used[static_cast<std::size_t>(i)] = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        });
    }
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / (wakesPerSecond * threads)));
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    auto next = std::chrono::steady_clock::now();
    for (std::size_t k = 0; next < end; ++k) {
        next += interval;
        std::this_thread::sleep_until(next);
        events[k % events.size()]->Set();
    }
    stop.store(true, std::memory_order_relaxed);
    for (auto& event : events) {
        event->Set();
    }
    for (std::thread& sleeper : sleepers) {
        sleeper.join();
    }
    double total = 0.0;
    for (double u : used) {
        total += u;
    }
    return total;
}

}  // namespace nubrix::bench
