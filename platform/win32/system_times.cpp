/*
 * Answers both time queries in units of 100 ns, from the summary line of /proc/stat or from
 * getrusage, and splits each 64-bit result into the two halves of a FILETIME. The outputs are
 * stored only after the last check, so a failed call sets the last error and leaves them
 * untouched.
 */
#include "platform/win32/system_times.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "platform/win32/errors.h"

namespace {

constexpr std::uint64_t kHundredNsPerSecond = 10000000u;

// A null output is skipped, so a caller may ask for just some of the times.
void Store(std::uint64_t value, FILETIME* out) {
    if (out != nullptr) {
        out->dwLowDateTime = static_cast<DWORD>(value);
        out->dwHighDateTime = static_cast<DWORD>(value >> 32);
    }
}

// 2 s and 500000 us give 20000000 + 5000000 = 25000000 units.
std::uint64_t HundredNs(const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * kHundredNsPerSecond +
           static_cast<std::uint64_t>(time.tv_usec) * 10u;
}

}  // namespace

BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::FILE* file = std::fopen("/proc/stat", "re");
    if (file == nullptr || ticksPerSecond <= 0) {
        SetLastError(Win32ErrorFromErrno(file == nullptr ? errno : EINVAL));
        if (file != nullptr) {
            std::fclose(file);
        }
        return FALSE;
    }
    // The first line sums all processors: user nice system idle iowait irq softirq ...
    std::uint64_t t[7] = {};
    const int fields = std::fscanf(file,
                                   "cpu %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                                   " %" SCNu64 " %" SCNu64,
                                   &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    std::fclose(file);
    if (fields != 7) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // At 100 ticks per second one tick is 10000000 / 100 = 100000 units.
    const std::uint64_t scale = kHundredNsPerSecond / static_cast<std::uint64_t>(ticksPerSecond);
    const std::uint64_t idleTicks = t[3] + t[4];
    Store(idleTicks * scale, idle);
    // System, irq and softirq ticks plus the idle ones. Since idle is included here, busy time is
    // kernel + user - idle.
    Store((t[2] + t[5] + t[6] + idleTicks) * scale, kernel);
    Store((t[0] + t[1]) * scale, user);
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                     FILETIME* user) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    Store(0, creation);
    Store(0, exit);
    Store(HundredNs(usage.ru_stime), kernel);
    Store(HundredNs(usage.ru_utime), user);
    return TRUE;
}
