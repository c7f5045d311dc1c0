/*
 * Writes reports through a non-blocking descriptor, alternating between write and poll under one
 * deadline for the whole call. Open must have succeeded first; without a descriptor, WriteReport
 * returns kReportFailed.
 */
#include "platform/hid/hid_device.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace nubrix::hid {
namespace {

// The monotonic clock keeps a change of the system time from stretching or cutting a wait.
std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool CHidDevice::Open(const std::string& path) {
    Close();
    m_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return m_fd >= 0;
}

void CHidDevice::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

DWORD CHidDevice::WriteReport(const std::uint8_t* report, std::size_t size, int timeoutMs) {
    if (m_fd < 0) {
        return kReportFailed;
    }
    // Fixed once, so retries share the limit: with 100 ms allowed and 60 ms gone, the next poll
    // waits at most 40.
    const std::int64_t deadline = MonotonicMs() + timeoutMs;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(m_fd, report + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return kReportFailed;
        }
        // The device is busy: wait until it takes data or the time is up.
        const std::int64_t left = deadline - MonotonicMs();
        // The time is checked only after a write attempt, so a timeout of 0 still tries once.
        if (left <= 0) {
            return kReportTimedOut;
        }
        pollfd waiting{m_fd, POLLOUT, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        // A poll that timed out or was interrupted goes round again for another write attempt.
        if (ready < 0 && errno != EINTR) {
            return kReportFailed;
        }
        if (ready > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return kReportFailed;
        }
    }
    return kReportWritten;
}

}  // namespace nubrix::hid
