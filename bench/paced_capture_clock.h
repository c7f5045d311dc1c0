// The paced capture endpoints' device clock: one thread sets the wake event of every
// capture stream that asked for one each time the stream's next 10 ms packet is due,
// as the audio service does for an event-driven stream. Packets are due at whole
// packets since the stream's start, which is also where the stream hands them out.
// The thread stands for the audio service, not for the program: a benchmark reads
// its usage to take it out of the program's figures.
#pragma once

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/thread_usage.h"
#include "platform/win32/wake_event.h"

namespace nubrix::bench {

// What the clock reads of one stream; the stream's own thread writes it.
struct PacedClockSource {
    static constexpr std::int64_t kStopped = LLONG_MIN;

    std::uint32_t rate = 48000;
    std::uint32_t packetFrames = 480;
    // steady_clock nanoseconds of the stream's start, kStopped while it is stopped.
    std::atomic<std::int64_t> startNs{kStopped};
    // The frame (counted from the start) whose arrival the reader wants to be woken
    // for: a packet due before it sets no event. 0: every packet.
    std::atomic<std::uint64_t> wakeAtFrames{0};
};

inline std::int64_t SteadyNs(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

class PacedCaptureClock {
public:
    // Packets due within this much of each other share one wake of the clock: hundreds
    // of streams then cost it at most 2000 wakes a second instead of one per packet, and
    // no event is set later than this after its packet is due (and the thread's wake-up).
    static constexpr std::chrono::microseconds kCoalesce{500};

    PacedCaptureClock() = default;
    ~PacedCaptureClock() {
        std::thread retired;
        {
            std::lock_guard lock(m_mutex);
            retired = RetireLocked();
        }
        if (retired.joinable()) {
            retired.join();
        }
    }
    PacedCaptureClock(const PacedCaptureClock&) = delete;
    PacedCaptureClock& operator=(const PacedCaptureClock&) = delete;

    // Replaces the event source had. The thread (and its own event) runs only while some
    // stream is registered, so that a backend with no stream open holds no thread.
    void Register(const PacedClockSource* source, CWakeEvent* event) {
        std::lock_guard lock(m_mutex);
        auto found = Find(source);
        if (found != m_waiters.end()) {
            found->event = event;
        } else {
            m_waiters.push_back({source, event, PacedClockSource::kStopped, 0});
        }
        if (!m_thread.joinable()) {
            m_wake = std::make_shared<CWakeEvent>();
            m_thread = std::thread(
                [this, wake = m_wake, generation = ++m_generation] { Run(*wake, generation); });
        }
        m_wake->Set();
    }

    // Once it returns, the clock no longer touches the event source had; the last one
    // out ends the thread.
    void Unregister(const PacedClockSource* source) {
        std::thread retired;
        {
            std::lock_guard lock(m_mutex);
            auto found = Find(source);
            if (found != m_waiters.end()) {
                m_waiters.erase(found);
            }
            if (m_waiters.empty()) {
                retired = RetireLocked();
            }
        }
        if (retired.joinable()) {
            retired.join();
        }
    }

    // A registered stream started or stopped: its packets fall due afresh.
    void Poke() {
        std::lock_guard lock(m_mutex);
        if (m_wake) {
            m_wake->Set();
        }
    }

    // Events set, and how long after its packet fell due each was set, summed.
    std::uint64_t Sets() const { return m_sets.load(std::memory_order_relaxed); }
    std::uint64_t LateNs() const { return m_lateNs.load(std::memory_order_relaxed); }

    // The running thread's own use; zero while none runs.
    Usage ThreadUsage() {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() || m_tid == 0) {
            return {};
        }
        return nubrix::bench::ThreadUsage(m_thread.native_handle(), m_tid);
    }

private:
    struct Waiter {
        const PacedClockSource* source;
        CWakeEvent* event;
        std::int64_t startNs;
        // Packets due since the start whose event has been set.
        std::uint64_t signalled;
    };

    std::vector<Waiter>::iterator Find(const PacedClockSource* source) {
        return std::find_if(m_waiters.begin(), m_waiters.end(),
                            [source](const Waiter& waiter) { return waiter.source == source; });
    }

    // Tells the running thread to end; the caller joins it once the lock is released.
    std::thread RetireLocked() {
        ++m_generation;
        if (m_wake) {
            m_wake->Set();
        }
        m_wake.reset();
        m_tid = 0;
        return std::move(m_thread);
    }

    void Run(CWakeEvent& wake, std::uint64_t generation) {
        // Named, so that a profile tells the device's work from the program's.
        pthread_setname_np(pthread_self(), "paced-clock");
        RunAboveAudioThreads(2);
        {
            std::lock_guard lock(m_mutex);
            if (generation == m_generation) {
                m_tid = static_cast<pid_t>(syscall(SYS_gettid));
            }
        }
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            std::int64_t nextNs = 0;
            if (!SignalDue(SteadyNs(now), generation, &nextNs)) {
                return;
            }
            if (nextNs == LLONG_MAX) {
                wake.Wait(std::chrono::microseconds(-1));
                continue;
            }
            const auto next = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::nanoseconds(nextNs)));
            wake.WaitUntil(std::max(next, now + kCoalesce));
        }
    }

    // Sets the events whose packets are due and gives the moment the next one falls due;
    // false once the thread of this generation has been retired.
    bool SignalDue(std::int64_t nowNs, std::uint64_t generation, std::int64_t* nextNs) {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) {
            return false;
        }
        *nextNs = LLONG_MAX;
        for (Waiter& waiter : m_waiters) {
            const PacedClockSource& source = *waiter.source;
            const std::int64_t startNs = source.startNs.load(std::memory_order_acquire);
            if (startNs == PacedClockSource::kStopped) {
                continue;
            }
            if (startNs != waiter.startNs) {
                waiter.startNs = startNs;
                waiter.signalled = 0;
            }
            const auto elapsed =
                static_cast<std::uint64_t>(std::max<std::int64_t>(nowNs - startNs, 0));
            const std::uint64_t due = elapsed * source.rate / 1'000'000'000u / source.packetFrames;
            if (due > waiter.signalled) {
                if (due * source.packetFrames >=
                    source.wakeAtFrames.load(std::memory_order_acquire)) {
                    waiter.event->Set();
                    m_lateNs.fetch_add(
                        static_cast<std::uint64_t>(nowNs - startNs - DueNs(source, due)),
                        std::memory_order_relaxed);
                    m_sets.fetch_add(1, std::memory_order_relaxed);
                }
                waiter.signalled = due;
            }
            *nextNs = std::min(*nextNs, startNs + DueNs(source, waiter.signalled + 1));
        }
        return true;
    }

    // When packet number `packets` (from the start) falls due, in ns after the start.
    static std::int64_t DueNs(const PacedClockSource& source, std::uint64_t packets) {
        const std::uint64_t frames = packets * source.packetFrames;
        return static_cast<std::int64_t>((frames * 1'000'000'000u + source.rate - 1) / source.rate);
    }

    std::mutex m_mutex;
    std::vector<Waiter> m_waiters;
    // The running thread's event and generation: a retired thread ends at its next wake.
    std::shared_ptr<CWakeEvent> m_wake;
    std::uint64_t m_generation = 0;
    pid_t m_tid = 0;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_sets{0};
    std::atomic<std::uint64_t> m_lateNs{0};
};

}  // namespace nubrix::bench
