/*
 * Checks a millisecond timer against a scripted tick clock, mainly where the 32-bit clock wraps to
 * zero between start and reading. The clock has to be set before a timer is constructed, since the
 * timer takes its start from it.
 */
#include "base/elapsed_timer.h"

#include <gtest/gtest.h>

#include "platform/win32/time.h"

namespace {

class ElapsedTimerTest : public ::testing::Test {
protected:
    void TearDown() override { nubrix::win32::ReleaseTickCount(); }
};

TEST_F(ElapsedTimerTest, ElapsedAndExpiryAcrossTheClockWrap) {
    struct Case {
        DWORD start;
        DWORD period;
        DWORD advance;
        DWORD elapsed;
        bool expired;
    };
    // Elapsed time is an unsigned 32-bit difference, so the wrap does no harm: 0x200 - 0xFFFFFF00
    // = 0x300, or 768 ms. Expiry comes when elapsed reaches the period: 999 of 1000 is not
    // expired, 1000 is.
    const Case cases[] = {
        {0xFFFFFF00u, 1000, 0x300, 768, false},  // clock 0x00000200
        {0xFFFFFF00u, 1000, 0x3E7, 999, false},  // clock 0x000002E7
        {0xFFFFFF00u, 1000, 0x3E8, 1000, true},  // clock 0x000002E8
        {0xFFFFFFFFu, 1, 1, 1, true},            // clock 0
        {1234, 0, 0, 0, true},                   // period 0: expired at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "start " << std::hex << c.start << " advance " << c.advance);
        nubrix::win32::DriveTickCount(c.start);
        const CElapsedTimer timer(c.period);
        nubrix::win32::AdvanceTickCount(c.advance);
        EXPECT_EQ(timer.GetElapsed(), c.elapsed);
        EXPECT_EQ(timer.IsExpired(), c.expired);
        EXPECT_EQ(timer.IsEnabled(), c.period != 0);
    }
}

TEST_F(ElapsedTimerTest, ResetKeepsPeriodAndRestartReplacesIt) {
    nubrix::win32::DriveTickCount(0xFFFFFFF0u);
    CElapsedTimer timer(100);
    nubrix::win32::AdvanceTickCount(150);
    ASSERT_TRUE(timer.IsExpired());

    // The period of 100 stays in force and only the start moves, so 99 ms later the timer is still
    // running.
    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0u);
    nubrix::win32::AdvanceTickCount(99);
    EXPECT_FALSE(timer.IsExpired());

    // Period 0 means disabled, yet a disabled timer also reports itself expired; IsEnabled tells
    // the two apart.
    timer.Restart(0);
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_TRUE(timer.IsExpired());
    timer.Restart(50);
    nubrix::win32::AdvanceTickCount(50);
    EXPECT_TRUE(timer.IsEnabled());
    EXPECT_TRUE(timer.IsExpired());
}

}  // namespace
