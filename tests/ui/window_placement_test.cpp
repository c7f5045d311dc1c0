/*
 * Checks the arithmetic behind restoring and saving a window's place, with plain numbers and no
 * display. A table of cases feeds RestoredWindowRect a stored place, a monitor layout and a fixed
 * current size, and compares the whole optional result. A second test checks the opposite
 * direction, from a window's rectangle to the four stored edges.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ui/window/window_placement.h"

namespace {

// One 1920 x 1080 monitor, and a second one of 1920 x 1200 beside it.
constexpr ScreenLayout kOneMonitor{1920, 1080, 0, 0, 1920, 1080};
// The first two numbers span both monitors: 1920 + 1920 wide and as high as the taller one, 1200.
// The last four are the primary monitor's left, top, width and height.
constexpr ScreenLayout kTwoMonitors{3840, 1200, 0, 0, 1920, 1080};
// The primary monitor is the right one of two.
constexpr ScreenLayout kPrimaryOnTheRight{3840, 1080, 1920, 0, 1920, 1080};

struct RestoreCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    StoredWindowPosition stored;
    bool withSize;
    ScreenLayout screens;
    // An empty value means that there is no place to restore and the window stays where it is.
    std::optional<PixelRect> expected;
};

class RestoredWindowRectTest : public ::testing::TestWithParam<RestoreCase> {};

// The window is 600 x 400 now.
TEST_P(RestoredWindowRectTest, FollowsTheStoredPlace) {
    const RestoreCase& c = GetParam();
    EXPECT_EQ(RestoredWindowRect(c.stored, c.withSize, 600, 400, c.screens), c.expected);
}

// The stored numbers are edges, so {100, 50, 900, 650} is 800 x 600. A centred place halves the
// monitor and the window separately: 1920 / 2 - 801 / 2 is 960 - 400 = 560, whereas halving the
// difference would give 559. A primary monitor that starts at 1920 adds its own left edge: 1920 +
// 960 - 300 = 2580.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoredWindowRectTest,
    ::testing::Values(
        RestoreCase{"nothing_stored", {0, 0, 0, 0}, true, kOneMonitor, std::nullopt},
        RestoreCase{
            "zero_place_counts_as_nothing", {0, 0, 800, 600}, true, kOneMonitor, std::nullopt},
        RestoreCase{"on_screen_with_size",
                    {100, 50, 900, 650},
                    true,
                    kOneMonitor,
                    PixelRect{100, 50, 800, 600}},
        RestoreCase{"on_screen_place_only",
                    {100, 50, 0, 0},
                    false,
                    kOneMonitor,
                    PixelRect{100, 50, 600, 400}},
        RestoreCase{"only_left_zero_is_a_place",
                    {0, 5, 0, 0},
                    false,
                    kOneMonitor,
                    PixelRect{0, 5, 600, 400}},
        // Centred on the primary monitor with the stored size 801 x 601; halves are cut.
        RestoreCase{"left_beyond_all_monitors",
                    {5000, 100, 5801, 701},
                    true,
                    kOneMonitor,
                    PixelRect{560, 240, 801, 601}},
        RestoreCase{"left_at_the_edge_is_beyond",
                    {1920, 100, 2720, 700},
                    true,
                    kOneMonitor,
                    PixelRect{560, 240, 800, 600}},
        RestoreCase{"top_beyond_all_monitors",
                    {100, 1080, 0, 0},
                    false,
                    kOneMonitor,
                    PixelRect{660, 340, 600, 400}},
        RestoreCase{"on_the_second_monitor",
                    {2500, 1100, 0, 0},
                    false,
                    kTwoMonitors,
                    PixelRect{2500, 1100, 600, 400}},
        RestoreCase{"centred_on_a_primary_that_does_not_start_at_zero",
                    {9000, 10, 0, 0},
                    false,
                    kPrimaryOnTheRight,
                    PixelRect{2580, 340, 600, 400}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredFromNormalRectTest, SizeIsStoredOnlyWithSize) {
    const PixelRect normal{120, 80, 640, 480};
    const StoredWindowPosition withSize = StoredFromNormalRect(normal, true);
    EXPECT_EQ(withSize.left, 120);
    EXPECT_EQ(withSize.top, 80);
    // Right and bottom are edges, not sizes: 120 + 640 = 760 and 80 + 480 = 560.
    EXPECT_EQ(withSize.right, 760);
    EXPECT_EQ(withSize.bottom, 560);
    const StoredWindowPosition placeOnly = StoredFromNormalRect(normal, false);
    EXPECT_EQ(placeOnly.left, 120);
    EXPECT_EQ(placeOnly.right, 0);
    EXPECT_EQ(placeOnly.bottom, 0);
}

}  // namespace
