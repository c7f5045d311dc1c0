// The device clock of a render stream: it plays at the device rate from Start, runs
// dry at what was written, and stands still while stopped.
#include <gtest/gtest.h>

#include "platform/coreaudio/pulse/render_clock.h"

namespace nubrix::coreaudio {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kMs = 1000;           // microseconds
constexpr std::uint64_t kT0 = 5'000'000'000;  // any monotonic time

TEST(RenderClockTest, PlaysAtTheDeviceRateOnlyOnceStarted) {
    RenderClock clock(kRate);
    EXPECT_EQ(clock.Advance(kT0, 48000), 0u);
    clock.Start(kT0 + 100 * kMs);
    EXPECT_EQ(clock.Advance(kT0 + 110 * kMs, 48000), 480u);
    EXPECT_EQ(clock.Advance(kT0 + 350 * kMs, 48000), 12000u);
    EXPECT_EQ(clock.Played(), 12000u);
}

TEST(RenderClockTest, FramesWrittenAfterRunningDryPlayFromThen) {
    RenderClock clock(kRate);
    clock.Start(kT0);
    EXPECT_EQ(clock.Advance(kT0 + 1000 * kMs, 960), 960u);
    // Dry for a second: the next frames play from when they came, not from Start.
    EXPECT_EQ(clock.Advance(kT0 + 2000 * kMs, 960), 960u);
    EXPECT_EQ(clock.Advance(kT0 + 2010 * kMs, 48000), 960u + 480u);
}

TEST(RenderClockTest, StandsStillWhileStopped) {
    RenderClock clock(kRate);
    clock.Start(kT0);
    clock.Stop(kT0 + 10 * kMs, 48000);
    EXPECT_EQ(clock.Advance(kT0 + 900 * kMs, 48000), 480u);
    clock.Start(kT0 + 1000 * kMs);
    clock.Start(kT0 + 1005 * kMs);  // already running: no effect
    EXPECT_EQ(clock.Advance(kT0 + 1010 * kMs, 48000), 960u);
}

}  // namespace
}  // namespace nubrix::coreaudio
