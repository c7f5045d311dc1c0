// The share of the machine's processor time in use, and the share this process takes,
// each smoothed over the last five samples. Samples are taken at most every 500 ms, by
// whichever caller finds the last one stale.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/win32/handle.h"
#include "platform/win32/system_times.h"
#include "platform/win32/types.h"

class CCpuUsageMonitor {
public:
    using SystemTimesProc = BOOL (*)(FILETIME* idle, FILETIME* kernel, FILETIME* user);
    using ProcessTimesProc = BOOL (*)(HANDLE process, FILETIME* creation, FILETIME* exit,
                                      FILETIME* kernel, FILETIME* user);

    // Reads the machine's and this process's own times.
    CCpuUsageMonitor();
    // Reads the given sources instead; a null systemTimes stands for a system without
    // GetSystemTimes, whose times all count as 0.
    CCpuUsageMonitor(SystemTimesProc systemTimes, ProcessTimesProc processTimes);
    CCpuUsageMonitor(const CCpuUsageMonitor&) = delete;
    CCpuUsageMonitor& operator=(const CCpuUsageMonitor&) = delete;

    // Always true; both values are percentages from 0 to 100.
    bool GetUsage(int* systemPercent, int* processPercent);

private:
    static constexpr int kHistory = 5;

    const SystemTimesProc m_systemTimes;
    const ProcessTimesProc m_processTimes;

    std::mutex m_lock;
    // Guarded by m_lock: the previous sample's times (100 ns counts), the histories and
    // their means.
    unsigned long long m_idle = 0;
    unsigned long long m_kernel = 0;
    unsigned long long m_user = 0;
    unsigned long long m_processKernel = 0;
    unsigned long long m_processUser = 0;
    int m_systemHistory[kHistory] = {};
    int m_processHistory[kHistory] = {};
    unsigned m_sampleIndex = 0;
    int m_validSamples = 0;
    int m_systemMean = 0;
    int m_processMean = 0;

    std::atomic<DWORD> m_lastSampleTick;
};

extern CCpuUsageMonitor g_cpuUsageMonitor;
