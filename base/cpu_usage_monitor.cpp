/*
 * Turns the growth of the system and process time counters since the last sample into percentages
 * and averages them over a small ring of results. A call returns the stored means unless the last
 * sample is more than 500 ms old; then it reads the counters outside the lock and updates the ring
 * and the means under it. The first sample is measured from counts of zero, so it covers the whole
 * time counted so far.
 */
#include "base/cpu_usage_monitor.h"

#include "platform/win32/time.h"

CCpuUsageMonitor g_cpuUsageMonitor;

namespace {

constexpr DWORD kSampleIntervalMs = 500;

unsigned long long Count(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

CCpuUsageMonitor::CCpuUsageMonitor() : CCpuUsageMonitor(&GetSystemTimes, &GetProcessTimes) {}

CCpuUsageMonitor::CCpuUsageMonitor(SystemTimesProc systemTimes, ProcessTimesProc processTimes)
    : m_systemTimes(systemTimes), m_processTimes(processTimes), m_lastSampleTick(GetTickCount()) {}

bool CCpuUsageMonitor::GetUsage(int* systemPercent, int* processPercent) {
    {
        std::lock_guard lock(m_lock);
        *systemPercent = m_systemMean;
        *processPercent = m_processMean;
    }
    // Unsigned subtraction gives the right interval across a wrap of the tick count. Relaxed order
    // is enough, since the tick only decides whether to sample and the data itself is guarded by
    // m_lock.
    const DWORD sinceLastSample =
        (GetTickCount() - m_lastSampleTick.load(std::memory_order_relaxed)) & 0x7FFFFFFFu;
    if (sinceLastSample <= kSampleIntervalMs) {
        return true;
    }

    FILETIME idle{}, kernel{}, user{};
    if (m_systemTimes == nullptr || !m_systemTimes(&idle, &kernel, &user)) {
        idle = kernel = user = FILETIME{};
    }
    FILETIME creation{}, exit{}, processKernel{}, processUser{};
    if (!m_processTimes(GetCurrentProcess(), &creation, &exit, &processKernel, &processUser)) {
        processKernel = processUser = FILETIME{};
    }

    {
        std::lock_guard lock(m_lock);
        // Kernel time includes idle time, so total minus idle is the busy time.
        const unsigned long long total = (Count(kernel) - m_kernel) + (Count(user) - m_user);
        // Both shares stay 0 when no system time was counted, as with a null system source, which
        // also avoids a division by zero.
        int system = 0;
        int process = 0;
        if (total != 0) {
            // If kernel time grew by 800, user time by 200 and idle time by 600, total is 1000 and
            // the result is (1000 - 600) * 100 / 1000 = 40.
            system = static_cast<int>((total - (Count(idle) - m_idle)) * 100 / total);
            process = static_cast<int>(
                ((Count(processKernel) - m_processKernel) + (Count(processUser) - m_processUser)) *
                100 / total);
        }
        m_idle = Count(idle);
        m_kernel = Count(kernel);
        m_user = Count(user);
        m_processKernel = Count(processKernel);
        m_processUser = Count(processUser);

        m_systemHistory[m_sampleIndex % kHistory] = system;
        m_processHistory[m_sampleIndex % kHistory] = process;
        ++m_sampleIndex;
        if (m_validSamples < kHistory) {
            ++m_validSamples;
        }
        int systemSum = 0;
        int processSum = 0;
        // Until the ring is full, only its first m_validSamples slots hold samples; the divisor
        // follows, so empty slots do not pull the mean down.
        for (int i = 0; i < m_validSamples; ++i) {
            systemSum += m_systemHistory[i];
            processSum += m_processHistory[i];
        }
        m_systemMean = systemSum / m_validSamples;
        m_processMean = processSum / m_validSamples;
        *systemPercent = m_systemMean;
        *processPercent = m_processMean;
    }
    m_lastSampleTick.store(GetTickCount(), std::memory_order_relaxed);
    return true;
}
