// What a thread or the whole process has used so far: CPU seconds, context switches
// and resident memory, read from outside the thread, so that a helper thread's share
// (a reflector, a device clock) can be taken out of the process's figures.
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace nubrix::bench {

struct Usage {
    double cpuSeconds = 0.0;
    std::uint64_t voluntarySwitches = 0;
    std::uint64_t involuntarySwitches = 0;

    std::uint64_t Switches() const { return voluntarySwitches + involuntarySwitches; }
    Usage operator-(const Usage& earlier) const {
        return {cpuSeconds - earlier.cpuSeconds, voluntarySwitches - earlier.voluntarySwitches,
                involuntarySwitches - earlier.involuntarySwitches};
    }
};

inline double ClockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Every thread of the process, those gone included.
inline Usage ProcessUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {ClockSeconds(CLOCK_PROCESS_CPUTIME_ID), static_cast<std::uint64_t>(usage.ru_nvcsw),
            static_cast<std::uint64_t>(usage.ru_nivcsw)};
}

// The value of "<key>:" in a /proc status file, 0 when absent.
inline std::uint64_t StatusField(const std::string& path, const char* key) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    std::uint64_t value = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            value = std::strtoull(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

inline std::uint64_t ResidentKb() {
    return StatusField("/proc/self/status", "VmRSS");
}

// Real-time scheduling steps above the audio threads' (SCHED_FIFO 10), for a thread
// that stands for something outside the program (the network one step, a device's
// clock two, so that neither waits behind the other or the program's own threads);
// left as it is where the system refuses.
inline void RunAboveAudioThreads(int steps) {
    sched_param parameters{};
    parameters.sched_priority = 10 + steps;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

// The ids of this process's threads now.
inline std::set<int> ThreadIds() {
    std::set<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::atoi(entry->d_name));
            }
        }
        closedir(dir);
    }
    return ids;
}

// Another thread of this process: handle for its CPU clock, tid for its switches.
inline Usage ThreadUsage(pthread_t handle, pid_t tid) {
    Usage usage;
    clockid_t clock{};
    if (pthread_getcpuclockid(handle, &clock) == 0) {
        usage.cpuSeconds = ClockSeconds(clock);
    }
    const std::string status = "/proc/self/task/" + std::to_string(tid) + "/status";
    usage.voluntarySwitches = StatusField(status, "voluntary_ctxt_switches");
    usage.involuntarySwitches = StatusField(status, "nonvoluntary_ctxt_switches");
    return usage;
}

}  // namespace nubrix::bench
