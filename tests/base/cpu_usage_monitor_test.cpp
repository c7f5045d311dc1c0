/*
 * Drives a CPU usage monitor with scripted system and process times and a scripted tick clock, so
 * that exact percentages can be checked without real load or waiting. A test moves the shared fake
 * times forward, advances the clock past the sampling interval and then reads both shares. The
 * clock must advance, or the monitor answers with what it already holds. One test uses the
 * machine's real times and checks only the range.
 */
#include "base/cpu_usage_monitor.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/win32/time.h"

namespace {

using nubrix::win32::AdvanceTickCount;

// Splits a 64-bit count into the low and high halves of a FILETIME; the first cast keeps just the
// low 32 bits.
FILETIME Time(unsigned long long count) {
    return FILETIME{static_cast<DWORD>(count), static_cast<DWORD>(count >> 32)};
}

// Scripted times: each Advance adds one interval of 1000 units per processor share.
struct FakeTimes {
    unsigned long long idle = 0;
    unsigned long long kernel = 0;
    unsigned long long user = 0;
    unsigned long long processKernel = 0;
    unsigned long long processUser = 0;

    // The next sample sees systemPercent of the machine busy, processPercent by us.
    void Advance(int systemPercent, int processPercent) {
        // With systemPercent 30, busy is 300: user grows by 150, kernel by 150 + 700 and idle by
        // 700. Kernel plus user is then 1000, and taking idle off leaves the 300 busy units, or
        // 30%.
        const unsigned long long busy = 10ull * static_cast<unsigned long long>(systemPercent);
        user += busy / 2;
        kernel += (busy - busy / 2) + (1000 - busy);  // kernel time includes idle time
        idle += 1000 - busy;
        processUser += 10ull * static_cast<unsigned long long>(processPercent);
    }
};
FakeTimes g_fake;

BOOL FakeSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
    *idle = Time(g_fake.idle);
    *kernel = Time(g_fake.kernel);
    *user = Time(g_fake.user);
    return TRUE;
}

BOOL FakeProcessTimes(HANDLE, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                      FILETIME* user) {
    *creation = *exit = Time(0);
    *kernel = Time(g_fake.processKernel);
    *user = Time(g_fake.processUser);
    return TRUE;
}

class CpuUsageMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake times are global, so they go back to zero before the fixture's tests build
        // their monitor.
        g_fake = FakeTimes{};
        nubrix::win32::DriveTickCount(0xFFFFFE00u);  // samples cross the clock's wrap
    }
    void TearDown() override { nubrix::win32::ReleaseTickCount(); }

    static std::pair<int, int> Usage(CCpuUsageMonitor& monitor) {
        // Starting at -1 makes an output that was left unwritten differ from a genuine share of 0.
        int system = -1;
        int process = -1;
        EXPECT_TRUE(monitor.GetUsage(&system, &process));
        return {system, process};
    }
};

TEST_F(CpuUsageMonitorTest, SamplesAtMostEvery500Ms) {
    CCpuUsageMonitor monitor(&FakeSystemTimes, &FakeProcessTimes);
    g_fake.Advance(30, 10);
    // Exactly 500 ms is still too early; the 501st millisecond brings the first sample, which then
    // covers the whole advance made above.
    AdvanceTickCount(500);
    EXPECT_EQ(Usage(monitor), std::make_pair(0, 0));  // no sample yet

    AdvanceTickCount(1);
    EXPECT_EQ(Usage(monitor), std::make_pair(30, 10));

    g_fake.Advance(90, 50);
    AdvanceTickCount(100);
    EXPECT_EQ(Usage(monitor), std::make_pair(30, 10));  // the cached means
    AdvanceTickCount(500);
    EXPECT_EQ(Usage(monitor), std::make_pair(60, 30));  // 600 ms after the last sample
}

TEST_F(CpuUsageMonitorTest, MeansCoverTheLastFiveSamples) {
    struct Step {
        int system;
        int process;
        int systemMean;
        int processMean;
    };
    // Means are cut to whole numbers: (10 + 20 + 40) / 3 gives 23. From the sixth sample the
    // oldest drops out: (20 + 40 + 50 + 60 + 70) / 5 = 48.
    const Step steps[] = {{10, 5, 10, 5},   {20, 10, 15, 7},  {40, 20, 23, 11}, {50, 25, 30, 15},
                          {60, 30, 36, 18}, {70, 35, 48, 24}, {80, 40, 60, 30}};
    CCpuUsageMonitor monitor(&FakeSystemTimes, &FakeProcessTimes);
    int sample = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "sample " << ++sample);
        g_fake.Advance(step.system, step.process);
        AdvanceTickCount(600);
        EXPECT_EQ(Usage(monitor), std::make_pair(step.systemMean, step.processMean));
    }
}

TEST_F(CpuUsageMonitorTest, WithoutSystemTimesBothSharesAreZero) {
    // The process times keep advancing here, yet the process share is 0 too, because it is a share
    // of the system total.
    CCpuUsageMonitor monitor(nullptr, &FakeProcessTimes);
    for (int i = 0; i < 3; ++i) {
        g_fake.Advance(50, 40);
        AdvanceTickCount(600);
        EXPECT_EQ(Usage(monitor), std::make_pair(0, 0));
    }
}

TEST_F(CpuUsageMonitorTest, MachineTimesGivePercentages) {
    CCpuUsageMonitor monitor;
    for (int i = 0; i < 2; ++i) {
        AdvanceTickCount(600);
        const auto [system, process] = Usage(monitor);
        EXPECT_GE(system, 0);
        EXPECT_LE(system, 100);
        EXPECT_GE(process, 0);
        EXPECT_LE(process, 100);
    }
}

}  // namespace
