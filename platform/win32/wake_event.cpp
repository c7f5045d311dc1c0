/*
 * Builds the auto-reset signal on an eventfd counter: setting adds one, and a read takes the whole
 * count back to zero. Both forms of wait end in one ppoll loop over that counter and the optional
 * descriptor, measured against a steady-clock deadline.
 */
#include "platform/win32/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Non-blocking mode lets Reset return at once when no signal is pending; a blocking read of a zero
// counter would hang.
CWakeEvent::CWakeEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void CWakeEvent::Set() {
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and that one is set already.
    [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof one);
}

void CWakeEvent::Reset() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(m_fd, &count, sizeof count);
}

CWakeEvent::WakeReason CWakeEvent::Wait(std::chrono::microseconds timeout, int fd) {
    if (timeout.count() < 0) {
        // The largest time point stands for no deadline, and WaitUntil tests for exactly this
        // value.
        return WaitUntil(std::chrono::steady_clock::time_point::max(), fd);
    }
    return WaitUntil(std::chrono::steady_clock::now() + timeout, fd);
}

CWakeEvent::WakeReason CWakeEvent::WaitUntil(std::chrono::steady_clock::time_point deadline,
                                             int fd) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
        timespec limit{};
        timespec* limitPointer = nullptr;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // A deadline already past leaves the limit at zero, so ppoll looks once and returns
            // without sleeping.
            if (ns > 0) {
                limit.tv_sec = static_cast<time_t>(ns / 1000000000);
                limit.tv_nsec = static_cast<long>(ns % 1000000000);
            }
            limitPointer = &limit;
        }
        const int ready = ppoll(fds, count, limitPointer, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                // The next pass works out the time left afresh, so interruptions do not lengthen
                // the wait.
                continue;
            }
            return WakeReason::kError;
        }
        if (ready == 0) {
            return WakeReason::kTimeout;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            Reset();
            return WakeReason::kSignalled;
        }
        if (count == 2 && fds[1].revents != 0) {
            // An error or hang-up on the descriptor wakes too: its read will tell.
            return WakeReason::kReadable;
        }
        return WakeReason::kError;
    }
}
