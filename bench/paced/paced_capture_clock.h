// The paced capture endpoints' device clock: one thread sets the wake event of every
// capture stream that asked for one each time the stream's next 10 ms packet is due,
// as the audio service does for an event-driven stream. Packets are due at whole
// packets since the stream's start, which is also where the stream hands them out.
// The thread stands for the audio service, not for the program: a benchmark reads
// its usage to take it out of the program's figures.
#pragma once

#include <sys/types.h>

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
    ~PacedCaptureClock();
    PacedCaptureClock(const PacedCaptureClock&) = delete;
    PacedCaptureClock& operator=(const PacedCaptureClock&) = delete;

    // Replaces the event source had. The thread (and its own event) runs only while some
    // stream is registered, so that a backend with no stream open holds no thread.
    void Register(const PacedClockSource* source, CWakeEvent* event);

    // Once it returns, the clock no longer touches the event source had; the last one
    // out ends the thread.
    void Unregister(const PacedClockSource* source);

    // A registered stream started or stopped: its packets fall due afresh.
    void Poke();

    // Events set, and how long after its packet fell due each was set, summed.
    std::uint64_t Sets() const { return m_sets.load(std::memory_order_relaxed); }
    std::uint64_t LateNs() const { return m_lateNs.load(std::memory_order_relaxed); }

    // The running thread's own use; zero while none runs.
    Usage ThreadUsage();

private:
    struct Waiter {
        const PacedClockSource* source;
        CWakeEvent* event;
        std::int64_t startNs;
        // Packets due since the start whose event has been set.
        std::uint64_t signalled;
    };

    std::vector<Waiter>::iterator Find(const PacedClockSource* source);

    // Tells the running thread to end; the caller joins it once the lock is released.
    std::thread RetireLocked();

    void Run(CWakeEvent& wake, std::uint64_t generation);

    // Sets the events whose packets are due and gives the moment the next one falls due;
    // false once the thread of this generation has been retired.
    bool SignalDue(std::int64_t nowNs, std::uint64_t generation, std::int64_t* nextNs);

    // When packet number `packets` (from the start) falls due, in ns after the start.
    static std::int64_t DueNs(const PacedClockSource& source, std::uint64_t packets);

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
