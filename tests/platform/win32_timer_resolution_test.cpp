/*
 * Checks that timeBeginPeriod and timeEndPeriod turn the shortest period held into the kernel's
 * timer slack, and that the slack returns to its old value after the last end. The slack is kept
 * per thread, so the test reads its own through prctl and another thread's through /proc.
 */
#include "platform/win32/timer_resolution.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

unsigned long OwnSlack() {
    return static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
}

std::string SlackFile(pid_t tid) {
    return "/proc/" + std::to_string(tid) + "/timerslack_ns";
}

// Gives 0 when the file cannot be opened or read.
unsigned long SlackOf(pid_t tid) {
    std::ifstream file(SlackFile(tid));
    unsigned long slack = 0;
    file >> slack;
    return slack;
}

// Whether this process may change the slack of its other threads (CAP_SYS_NICE).
bool MaySetOtherThreads(pid_t tid) {
    // Writes back the value just read, so the probe changes nothing. The flush makes a refused
    // write show in the stream's state before it is tested.
    std::ofstream file(SlackFile(tid));
    file << SlackOf(tid) << std::flush;
    return file.good();
}

class Win32TimerResolutionTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so the release is not skipped.
    void TearDown() override { nubrix::win32::ReleaseTimerDevCaps(); }
};

TEST_F(Win32TimerResolutionTest, ShortestHeldPeriodIsTheSlackOfEveryThread) {
    std::atomic<pid_t> otherTid{0};
    std::atomic<bool> end{false};
    std::thread other([&] {
        otherTid = gettid();
        while (!end) {
            usleep(1000);
        }
    });
    // The thread id is needed for the /proc path and is known only once the thread runs.
    while (otherTid == 0) {
        usleep(1000);
    }
    const unsigned long original = OwnSlack();
    const unsigned long otherOriginal = SlackOf(otherTid);
    const bool others = MaySetOtherThreads(otherTid);

    struct Step {
        bool begin;
        unsigned period;
        unsigned long expectedNs;  // 0: the slack from before
    };
    // Periods are counted, not just remembered: 4 is begun twice, so after 1 ends the slack goes
    // back to 4 ms, stays there after the first end of 4, and is restored only by the second.
    const Step steps[] = {
        {true, 4, 4000000},  {true, 1, 1000000},  {true, 4, 1000000},
        {false, 1, 4000000}, {false, 4, 4000000}, {false, 4, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.begin ? "begin " : "end ") << step.period);
        ASSERT_EQ(step.begin ? timeBeginPeriod(step.period) : timeEndPeriod(step.period),
                  TIMERR_NOERROR);
        EXPECT_EQ(OwnSlack(), step.expectedNs != 0 ? step.expectedNs : original);
        // Without the right to change other threads, the other thread must keep its slack
        // throughout.
        EXPECT_EQ(SlackOf(otherTid),
                  others && step.expectedNs != 0 ? step.expectedNs : otherOriginal);
    }
    end = true;
    other.join();
}

TEST_F(Win32TimerResolutionTest, PeriodsOutsideTheDeviceRangeAndUnmatchedEndsFail) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    // 7 lies within the range but was never begun.
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);

    nubrix::win32::DriveTimerDevCaps(2, 10);
    const unsigned long original = OwnSlack();
    // 1 and 11 lie just outside the range of 2 to 10, and a refused period must leave the slack
    // alone.
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(11), TIMERR_NOCANDO);
    EXPECT_EQ(OwnSlack(), original);
    EXPECT_EQ(timeBeginPeriod(2), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO);
}

}  // namespace
