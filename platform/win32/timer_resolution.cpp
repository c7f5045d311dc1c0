/*
 * Turns requested timer periods into Linux timer slack, the delay the kernel may add to a wake-up,
 * for the threads of this process. Each successful timeBeginPeriod adds an entry to a shared
 * multiset, and the shortest period held sets the slack. timeEndPeriod removes one entry of the
 * same value and, when none is left, applies the slack saved by the first begin. One mutex covers
 * the whole of each call, so set and slack change together.
 */
#include "platform/win32/timer_resolution.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr TIMECAPS kDeviceCaps{1, 1000000};
constexpr unsigned long kNanosecondsPerMs = 1000000ul;

std::mutex g_mutex;
TIMECAPS g_caps = kDeviceCaps;        // guarded by g_mutex
// A multiset, because the same period may be begun several times and each begin needs its own end.
std::multiset<unsigned> g_periods;    // guarded by g_mutex
unsigned long g_originalSlackNs = 0;  // guarded by g_mutex; valid while periods are held

void WriteThreadSlack(const std::string& tid, unsigned long slackNs) {
    const std::string path = "/proc/" + tid + "/timerslack_ns";
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return;  // the thread has ended: nothing to set
    }
    char text[32];
    const int length = std::snprintf(text, sizeof(text), "%lu", slackNs);
    // Refused without CAP_SYS_NICE: that thread keeps its slack.
    const ssize_t ignored = write(fd, text, static_cast<std::size_t>(length));
    (void)ignored;
    close(fd);
}

// The calling thread through prctl, every other thread through its /proc file. Threads
// started later inherit the slack of the thread that starts them.
bool ApplySlack(unsigned long slackNs) {
    if (prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0) != 0) {
        return false;
    }
    const std::string self = std::to_string(gettid());
    // With an error code, a task directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = task.path().filename().string();
        if (tid != self) {
            WriteThreadSlack(tid, slackNs);
        }
    }
    return true;
}

}  // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, unsigned capsBytes) {
    if (caps == nullptr || capsBytes < sizeof(TIMECAPS)) {
        return TIMERR_NOCANDO;
    }
    std::lock_guard lock(g_mutex);
    *caps = g_caps;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(unsigned periodMs) {
    std::lock_guard lock(g_mutex);
    if (periodMs < g_caps.wPeriodMin || periodMs > g_caps.wPeriodMax) {
        return TIMERR_NOCANDO;
    }
    const bool first = g_periods.empty();
    if (first) {
        // Must be read before ApplySlack overwrites it.
        g_originalSlackNs = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    }
    // Only a new shortest period touches the threads: with 5 held, 1 sets 1000000 ns, while 10 is
    // merely recorded. The insert comes after this succeeds, so a refused begin leaves nothing to
    // end.
    if ((first || periodMs < *g_periods.begin()) && !ApplySlack(periodMs * kNanosecondsPerMs)) {
        return TIMERR_NOCANDO;
    }
    g_periods.insert(periodMs);
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(unsigned periodMs) {
    std::lock_guard lock(g_mutex);
    const auto found = g_periods.find(periodMs);
    if (found == g_periods.end()) {
        return TIMERR_NOCANDO;
    }
    const unsigned shortest = *g_periods.begin();
    // Erasing by iterator drops a single entry; erasing by value would drop every equal one.
    g_periods.erase(found);
    if (g_periods.empty()) {
        ApplySlack(g_originalSlackNs);
    } else if (*g_periods.begin() != shortest) {
        // With 1 and 5 held, ending 1 relaxes the slack to 5000000 ns; with 1, 1 and 5 the
        // shortest stays 1 and nothing is written.
        ApplySlack(*g_periods.begin() * kNanosecondsPerMs);
    }
    return TIMERR_NOERROR;
}

namespace nubrix::win32 {

void DriveTimerDevCaps(unsigned minPeriodMs, unsigned maxPeriodMs) {
    std::lock_guard lock(g_mutex);
    // Affects later range checks only; periods already held can still be ended.
    g_caps = TIMECAPS{minPeriodMs, maxPeriodMs};
}

void ReleaseTimerDevCaps() {
    std::lock_guard lock(g_mutex);
    g_caps = kDeviceCaps;
}

}  // namespace nubrix::win32
