// The event an audio thread sleeps on instead of polling, as a Windows thread waits on
// its event handle: an auto-reset signal that any thread may set (a real-time callback
// included: one non-blocking write, no lock, no allocation), waited on by one thread
// together with an optional file descriptor (its socket) and a deadline.
#pragma once

#include <chrono>

class CWakeEvent {
public:
    enum class WakeReason { kSignalled, kReadable, kTimeout, kError };

    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    // Signals the waiter; signals set before a wait are not lost, and several set
    // before one wait wake it once.
    void Set();
    // Drops a pending signal.
    void Reset();

    // Waits until the event is set, fd (when >= 0) is readable or timeout passes; a
    // negative timeout waits without limit. A signal that ends the wait is consumed.
    // kSignalled wins over kReadable when both hold.
    WakeReason Wait(std::chrono::microseconds timeout, int fd = -1);
    WakeReason WaitUntil(std::chrono::steady_clock::time_point deadline, int fd = -1);

private:
    int m_fd = -1;
};
