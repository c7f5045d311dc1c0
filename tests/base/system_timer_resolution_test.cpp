/*
 * Checks which debug output lines SetSystemTimerResolution writes as the period it holds is set,
 * changed, given back or refused. Each test makes its calls and then compares everything captured
 * with a complete expected list, so an extra line fails as surely as a missing one. Measured times
 * differ from run to run, so Lines masks them before comparing. The held period outlives the
 * fixture object, which is why the teardown gives it back.
 */
#include "base/system_timer_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/win32/timer_resolution.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::DebugOutputCapture;

// The captured lines with each measured time (after "Time before: ") shown as "N".
std::vector<std::string> Lines(const DebugOutputCapture& capture) {
    std::vector<std::string> lines;
    for (const std::string& text : capture.Texts()) {
        // A text without times gives npos, which min turns into the text's length: the whole text
        // is kept and the loop below does not run.
        const auto times = std::min(text.find("Time before: "), text.size());
        std::string line = text.substr(0, times);
        for (std::size_t i = times; i < text.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                line += text[i];
            } else if (i == times || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
                // Only the first digit of a run adds an N, so "Time before: 15 ms" and "Time
                // before: 7 ms" both become "Time before: N ms". The period named earlier in the
                // line stays readable.
                line += 'N';
            }
        }
        lines.push_back(line);
    }
    return lines;
}

const std::string kTimes = "Time before: N ms, Time after: N ms\n";
const std::string kSet = "***NOTICE*** Global System Timer Resolution set to ";
const std::string kRestored =
    "***NOTICE*** Global System Timer Resolution restored after change to ";

class SystemTimerResolutionTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A period still held here would make the next test's first call trace a restore line it
        // does not expect.
        SetSystemTimerResolution(0);
        nubrix::win32::ReleaseTimerDevCaps();
    }

    DebugOutputCapture capture;
};

TEST_F(SystemTimerResolutionTest, OnePeriodHeldAtATime) {
    SetSystemTimerResolution(4);
    SetSystemTimerResolution(4);  // already held: nothing happens
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{kSet + "4 ms! ... " + kTimes}));

    capture.Clear();
    // Going from 4 to 1 gives the old period back before the new one is set, hence two lines in
    // this order.
    SetSystemTimerResolution(1);
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{kRestored + "4 ms! ... " + kTimes,
                                                        kSet + "1 ms! ... " + kTimes}));

    capture.Clear();
    SetSystemTimerResolution(0);
    SetSystemTimerResolution(0);
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{kRestored + "1 ms! ... " + kTimes}));
}

TEST_F(SystemTimerResolutionTest, RequestBelowTheMinimumPeriodGetsTheMinimum) {
    nubrix::win32::DriveTimerDevCaps(2, 1000000);
    SetSystemTimerResolution(1);
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{kSet + "2 ms! ... " + kTimes}));

    capture.Clear();
    SetSystemTimerResolution(1);  // held is 2, not 1: given back and set again
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{kRestored + "2 ms! ... " + kTimes,
                                                        kSet + "2 ms! ... " + kTimes}));
}

TEST_F(SystemTimerResolutionTest, RefusedPeriodIsTracedAndNotHeld) {
    // With a range of 1 to 3, a request for 4 is refused, not lowered to 3; only requests below
    // the minimum are adjusted.
    nubrix::win32::DriveTimerDevCaps(1, 3);
    SetSystemTimerResolution(4);
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{"***ERROR*** Failed to set requested timer resolution of 4 "
                                        "... Error Code: 97\n"}));

    capture.Clear();
    SetSystemTimerResolution(0);  // nothing held, nothing given back
    EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
