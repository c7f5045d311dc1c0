/*
 * Runs the single thread that wakes capture readers when their next packet falls due. Registering
 * the first stream starts the thread and unregistering the last one ends it, under one mutex that
 * also guards the waiter list. The thread alternates between a pass over the waiters, which sets
 * due events and finds the nearest deadline, and a wait on its own event until then. A generation
 * number tells a retired thread from its successor, and joining happens outside the mutex because
 * the thread needs it to see that it was retired.
 */
#include "bench/paced/paced_capture_clock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace nubrix::bench {

PacedCaptureClock::~PacedCaptureClock() {
    std::thread retired;
    {
        std::lock_guard lock(m_mutex);
        retired = RetireLocked();
    }
    if (retired.joinable()) {
        retired.join();
    }
}

void PacedCaptureClock::Register(const PacedClockSource* source, CWakeEvent* event) {
    std::lock_guard lock(m_mutex);
    auto found = Find(source);
    if (found != m_waiters.end()) {
        found->event = event;
    } else {
        // Starting from kStopped makes the next pass treat a running stream's startNs as a new
        // start.
        m_waiters.push_back({source, event, PacedClockSource::kStopped, 0});
    }
    if (!m_thread.joinable()) {
        m_wake = std::make_shared<CWakeEvent>();
        // The lambda holds its own reference to the event, since RetireLocked drops m_wake while
        // the old thread may still be waiting on it.
        m_thread = std::thread(
            [this, wake = m_wake, generation = ++m_generation] { Run(*wake, generation); });
    }
    m_wake->Set();
}

void PacedCaptureClock::Unregister(const PacedClockSource* source) {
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

void PacedCaptureClock::Poke() {
    std::lock_guard lock(m_mutex);
    if (m_wake) {
        m_wake->Set();
    }
}

Usage PacedCaptureClock::ThreadUsage() {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable() || m_tid == 0) {
        return {};
    }
    return nubrix::bench::ThreadUsage(m_thread.native_handle(), m_tid);
}

std::vector<PacedCaptureClock::Waiter>::iterator PacedCaptureClock::Find(
    const PacedClockSource* source) {
    return std::find_if(m_waiters.begin(), m_waiters.end(),
                        [source](const Waiter& waiter) { return waiter.source == source; });
}

std::thread PacedCaptureClock::RetireLocked() {
    ++m_generation;
    if (m_wake) {
        m_wake->Set();
    }
    m_wake.reset();
    m_tid = 0;
    // Moving leaves m_thread not joinable, so a later Register starts a new thread even before
    // this one has been joined.
    return std::move(m_thread);
}

void PacedCaptureClock::Run(CWakeEvent& wake, std::uint64_t generation) {
    // Named, so that a profile tells the device's work from the program's.
    pthread_setname_np(pthread_self(), "paced-clock");
    RunAboveAudioThreads(2);
    {
        std::lock_guard lock(m_mutex);
        // A thread retired before it got here must not overwrite the id of its successor.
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

bool PacedCaptureClock::SignalDue(std::int64_t nowNs, std::uint64_t generation,
                                  std::int64_t* nextNs) {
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
        const auto elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(nowNs - startNs, 0));
        // Both divisions round down: 25 ms at 48000 is 1200 frames, so 2 packets of 480 are due.
        const std::uint64_t due = elapsed * source.rate / 1'000'000'000u / source.packetFrames;
        if (due > waiter.signalled) {
            if (due * source.packetFrames >= source.wakeAtFrames.load(std::memory_order_acquire)) {
                waiter.event->Set();
                m_lateNs.fetch_add(static_cast<std::uint64_t>(nowNs - startNs - DueNs(source, due)),
                                   std::memory_order_relaxed);
                m_sets.fetch_add(1, std::memory_order_relaxed);
            }
            // Moves on even when wakeAtFrames held the event back, and past several packets at
            // once after a late wake, which then share one Set.
            waiter.signalled = due;
        }
        *nextNs = std::min(*nextNs, startNs + DueNs(source, waiter.signalled + 1));
    }
    return true;
}

std::int64_t PacedCaptureClock::DueNs(const PacedClockSource& source, std::uint64_t packets) {
    const std::uint64_t frames = packets * source.packetFrames;
    // Rounds up so that SignalDue already counts the packet at the returned time: 110 frames at
    // 11025 take 9977324.3 ns, and at 9977324 only 109 have passed.
    return static_cast<std::int64_t>((frames * 1'000'000'000u + source.rate - 1) / source.rate);
}

}  // namespace nubrix::bench
