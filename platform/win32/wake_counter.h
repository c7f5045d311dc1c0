// What ended a thread's waits on its CWakeEvent so far: its socket, the event, or the
// deadline. The waiting thread counts; tests and benchmarks read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/wake_event.h"

class CWakeCounter {
public:
    struct Counts {
        std::uint64_t readable = 0;  // the descriptor (a datagram, a frame, the peer's end)
        std::uint64_t signal = 0;
        std::uint64_t deadline = 0;
    };

    // False for a failed wait, which the waiter must not trust.
    bool Count(CWakeEvent::WakeReason reason) {
        switch (reason) {
            case CWakeEvent::WakeReason::kReadable:
                m_readable.fetch_add(1, std::memory_order_relaxed);
                return true;
            case CWakeEvent::WakeReason::kSignalled:
                m_signal.fetch_add(1, std::memory_order_relaxed);
                return true;
            case CWakeEvent::WakeReason::kTimeout:
                m_deadline.fetch_add(1, std::memory_order_relaxed);
                return true;
            case CWakeEvent::WakeReason::kError:
                break;
        }
        return false;
    }

    Counts Get() const {
        Counts counts;
        counts.readable = m_readable.load(std::memory_order_relaxed);
        counts.signal = m_signal.load(std::memory_order_relaxed);
        counts.deadline = m_deadline.load(std::memory_order_relaxed);
        return counts;
    }

private:
    std::atomic<std::uint64_t> m_readable{0};
    std::atomic<std::uint64_t> m_signal{0};
    std::atomic<std::uint64_t> m_deadline{0};
};
