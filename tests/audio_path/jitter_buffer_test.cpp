// Jitter measurement and the adaptive jitter buffer: the adaptation rules on their own,
// then arrival scenarios through the receive thread on the driven clock.
#include "audio/jitter_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/time.h"
#include "tests/audio_path/rx_test_support.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test::rx {
namespace {

struct JitterCase {
    DWORD arrival;
    DWORD lastArrival;
    WORD packetMs;
    std::int16_t jitter;
    WORD step;  // for a 20 ms frame
};

TEST(JitterBuffer, JitterAndStepOfOneMeasurement) {
    const JitterCase cases[] = {
        {1040, 1000, 40, 0, 20},     {1065, 1000, 40, 25, 40}, {1010, 1000, 40, -30, 40},
        {1060, 1000, 40, 20, 40},    {1059, 1000, 40, 19, 20}, {1000, 1040, 40, 0, 20},
        {5, 0xFFFFFFF0u, 20, 1, 20},  // across the clock's wrap
    };
    for (const JitterCase& c : cases) {
        const std::int16_t jitter =
            CJitterBuffer::ComputeJitter(c.arrival, c.lastArrival, c.packetMs);
        EXPECT_EQ(c.jitter, jitter) << c.arrival << " " << c.lastArrival;
        CJitterBuffer buffer;
        WORD size = 20;
        EXPECT_FALSE(buffer.Adapt(jitter, 20, &size));
        EXPECT_EQ(c.step, buffer.GetWindowPeak()) << c.arrival;
        EXPECT_EQ(20, size);
    }
}

// One window of 100 measurements: large ones with the given jitter, the rest 0.
bool RunWindow(CJitterBuffer& buffer, WORD* size, int large, std::int16_t jitter) {
    bool changed = false;
    for (int i = 0; i < CJitterBuffer::kWindowPackets; ++i) {
        changed = buffer.Adapt(i < large ? jitter : 0, 20, size);
    }
    return changed;
}

struct WindowCase {
    const char* name;
    WORD initialSize;
    int windows;
    int largePerWindow;
    std::int16_t jitter;
    WORD size;
    const char* trace;  // expected, or null for none
};

class JitterWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(JitterWindowTest, EndsWithTheSize) {
    const WindowCase& c = GetParam();
    DebugOutputCapture capture;
    CJitterBuffer buffer;
    WORD size = c.initialSize;
    for (int w = 0; w < c.windows; ++w) {
        RunWindow(buffer, &size, c.largePerWindow, c.jitter);
    }
    EXPECT_EQ(c.size, size);
    EXPECT_EQ(0, buffer.GetWindowPackets());
    EXPECT_EQ(0, buffer.GetOverSizeCount());
    if (c.trace != nullptr) {
        EXPECT_TRUE(capture.Contains(c.trace));
    } else {
        EXPECT_FALSE(capture.Contains("Jitter Buffer Size"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, JitterWindowTest,
    ::testing::Values(
        // 4 % of the steps at 60 ms grow the size to the window's peak.
        WindowCase{"FourLargeStepsGrow", 20, 1, 4, 45, 60,
                   "Jitter Buffer Size Increased ... Current Size: 20, New Size: 60 "},
        WindowCase{"ThreeLargeStepsDoNot", 20, 1, 3, 45, 20, nullptr},
        WindowCase{"SixQuietWindowsShrink", 60, 6, 0, 0, 20,
                   "Jitter Buffer Size Decreased ... Current Size: 60, New Size: 20 "},
        WindowCase{"FiveQuietWindowsDoNot", 60, 5, 0, 0, 60, nullptr},
        // Steps equal to the size are quiet, but a peak equal to the size keeps it.
        WindowCase{"PeakEqualToSizeKeepsIt", 60, 6, 100, 45, 60, nullptr}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(JitterBuffer, WindowWithTooFewLargeStepsRestartsTheQuietCount) {
    CJitterBuffer buffer;
    WORD size = 60;
    for (int w = 0; w < 5; ++w) {
        RunWindow(buffer, &size, 0, 0);
    }
    EXPECT_EQ(5, buffer.GetQuietWindows());
    RunWindow(buffer, &size, 3, 70);  // steps of 80, above the size, but only 3 %
    EXPECT_EQ(60, size);
    EXPECT_EQ(0, buffer.GetQuietWindows());
    for (int w = 0; w < 5; ++w) {
        RunWindow(buffer, &size, 0, 0);
    }
    EXPECT_EQ(60, size);
    RunWindow(buffer, &size, 0, 0);
    EXPECT_EQ(20, size);
}

// Arrival scenarios through the receive thread. Each datagram carries one 20 ms PCM
// sub-frame and arrives at its time on the driven clock.
struct Arrival {
    DWORD atMs;
    WORD packetId;
    bool audioStop = false;
};

struct ArrivalScenario {
    const char* name;
    BYTE adaptive;
    WORD configuredMs;
    std::function<std::vector<Arrival>()> arrivals;
    WORD size;
    WORD peak;
};

// count datagrams from the first ID on, every 20 ms, each delayed by delay(i) ms.
std::vector<Arrival> Paced(int count, const std::function<int(int)>& delay, WORD firstId = 1,
                           DWORD startMs = 0) {
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i) {
        arrivals.push_back(
            {startMs + static_cast<DWORD>(20 * i + delay(i)), static_cast<WORD>(firstId + i)});
    }
    return arrivals;
}

int OnTime(int) {
    return 0;
}

// Every 25th datagram 50 ms late, the next one right behind it.
int LateBursts(int i) {
    return i % 25 == 24 ? 50 : 0;
}

std::vector<Arrival> Steady() {
    return Paced(300, OnTime);
}

std::vector<Arrival> BurstsThenCalm() {
    std::vector<Arrival> arrivals = Paced(201, LateBursts);
    const std::vector<Arrival> calm = Paced(700, OnTime, 202, 20 * 201);
    arrivals.insert(arrivals.end(), calm.begin(), calm.end());
    return arrivals;
}

// Every 50th ID never arrives; the next ones wait in the resequencer until the gap
// counts as a loss. Nothing out of order is measured, so no jitter shows.
std::vector<Arrival> Losses() {
    std::vector<Arrival> arrivals;
    for (const Arrival& a : Paced(300, OnTime)) {
        if (a.packetId % 50 != 0) {
            arrivals.push_back(a);
        }
    }
    return arrivals;
}

// A sequence restart after a pause, then an audio stop and another pause: neither
// pause is measured.
std::vector<Arrival> Restarts() {
    std::vector<Arrival> arrivals = Paced(150, OnTime);
    const std::vector<Arrival> restarted = Paced(150, OnTime, 5000, 20 * 150 + 500);
    arrivals.insert(arrivals.end(), restarted.begin(), restarted.end());
    const DWORD stopAt = arrivals.back().atMs + 20;
    arrivals.push_back({stopAt, 0, true});
    const std::vector<Arrival> after = Paced(150, OnTime, 5150, stopAt + 700);
    arrivals.insert(arrivals.end(), after.begin(), after.end());
    return arrivals;
}

// The sender's clock 5 % slow: every 10th interval 10 ms long.
std::vector<Arrival> SlowSender() {
    return Paced(300, [](int i) { return i / 10 * 10; });
}

// The sender's clock 5 % fast: every 10th interval 10 ms short.
std::vector<Arrival> FastSender() {
    return Paced(
        700, [](int i) { return -(i / 10 * 10); }, 1, 10000);
}

class ArrivalScenarioTest : public ::testing::TestWithParam<ArrivalScenario> {
protected:
    void SetUp() override { win32::DriveTickCount(1000000); }
    void TearDown() override { win32::ReleaseTickCount(); }
};

TEST_P(ArrivalScenarioTest, EndsWithSizeAndPeak) {
    const ArrivalScenario& s = GetParam();
    RxConfig config;
    config.adaptive = s.adaptive;
    config.jitterMs = s.configuredMs;
    RxHarness harness(config);
    const DWORD start = 1000000 + 100;
    for (const Arrival& a : s.arrivals()) {
        win32::DriveTickCount(start + a.atMs);
        harness.Send(a.audioStop ? std::string(2, '\0')
                                 : AudioDatagram({{a.packetId, std::string(2, '\0')}}));
        ASSERT_TRUE(harness.Flush());
    }
    WORD peak = 0;
    WORD size = 0;
    harness.Filter().GetPeakJitter(&peak, &size);
    EXPECT_EQ(s.size, size);
    EXPECT_EQ(s.peak, peak);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ArrivalScenarioTest,
    ::testing::Values(ArrivalScenario{"Steady", 1, 20, Steady, 20, 0},
                      // 4 late (step 60) and 4 early (step 40) per window: the size grows to 60.
                      ArrivalScenario{"LateBursts", 1, 20, [] { return Paced(300, LateBursts); },
                                      60, 50},
                      // ... and comes back to one frame after six quiet windows.
                      ArrivalScenario{"LateBurstsThenCalm", 1, 20, BurstsThenCalm, 20, 50},
                      ArrivalScenario{"LateBurstsNotAdaptive", 0, 80,
                                      [] { return Paced(300, LateBursts); }, 80, 50},
                      ArrivalScenario{"Losses", 1, 20, Losses, 20, 0},
                      ArrivalScenario{"SequenceRestartAndAudioStop", 1, 20, Restarts, 20, 0},
                      ArrivalScenario{"SlowSenderClock", 1, 20, SlowSender, 20, 10},
                      ArrivalScenario{"FastSenderClock", 1, 20, FastSender, 20, 10}),
    [](const ::testing::TestParamInfo<ArrivalScenario>& info) {
        return std::string(info.param.name);
    });

TEST(JitterBuffer, PeakIsReadOnceAndSizeStays) {
    win32::DriveTickCount(500000);
    {
        RxConfig config;
        config.adaptive = 0;
        config.jitterMs = 40;
        RxHarness harness(config);
        const DWORD times[] = {500100, 500120, 500165, 500185};
        WORD id = 1;
        for (DWORD t : times) {
            win32::DriveTickCount(t);
            harness.Send(AudioDatagram({{id++, std::string(2, '\0')}}));
            ASSERT_TRUE(harness.Flush());
        }
        WORD peak = 0;
        WORD size = 0;
        harness.Filter().GetPeakJitter(&peak, &size);
        EXPECT_EQ(25, peak);
        EXPECT_EQ(40, size);
        harness.Filter().GetPeakJitter(&peak, &size);
        EXPECT_EQ(0, peak);
        EXPECT_EQ(40, size);
        win32::DriveTickCount(500215);
        harness.Send(AudioDatagram({{id++, std::string(2, '\0')}}));
        ASSERT_TRUE(harness.Flush());
        harness.Filter().GetPeakJitter(&peak, &size);
        EXPECT_EQ(10, peak);
    }
    win32::ReleaseTickCount();
}

}  // namespace
}  // namespace nubrix::test::rx
