/*
 * Checks how controls are placed again when a window's client area changes from 400 by 300. A
 * table of cases runs through one parameterized test, which adds a single control, arranges it for
 * the new size and compares the rectangle. A separate test covers adding an id twice and removing
 * one.
 */
#include <gtest/gtest.h>

#include "ui/window/anchor_layout.h"

namespace {

constexpr ClientSize kInitial{400, 300};
constexpr PixelRect kControl{10, 20, 100, 50};

struct AnchorCase {
    const char* name;
    Anchor topLeft, bottomRight;
    ClientSize client;
    PixelRect expected;
};

class AnchorLayoutTest : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorLayoutTest, KeepsDistancesToTheAnchorPoints) {
    const AnchorCase& c = GetParam();
    CAnchorLayout layout(kInitial);
    layout.Add(7, kControl, c.topLeft, c.bottomRight);
    const auto placements = layout.Arrange(c.client);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].id, 7);
    EXPECT_EQ(placements[0].rect, c.expected);
}

// Rectangles are left, top, width and height. Going to 500 by 350 adds 100 across and 50 down, so
// two bottom right anchors turn {10, 20, 100, 50} into {110, 70, 100, 50}. In the squeezed case
// the right edge would land at 110 - 150 = -40, left of the fixed left edge, and the width becomes
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorLayoutTest,
    ::testing::Values(
        AnchorCase{"top_left_stays", kAnchorTopLeft, kAnchorTopLeft, {500, 350}, kControl},
        AnchorCase{"both_corners_grow",
                   kAnchorTopLeft,
                   kAnchorBottomRight,
                   {500, 350},
                   {10, 20, 200, 100}},
        AnchorCase{"bottom_right_moves",
                   kAnchorBottomRight,
                   kAnchorBottomRight,
                   {500, 350},
                   {110, 70, 100, 50}},
        // The middle of the right edge moves half as far down as the window grows.
        AnchorCase{"middle_right_moves_half_down",
                   kAnchorMiddleRight,
                   kAnchorMiddleRight,
                   {500, 350},
                   {110, 45, 100, 50}},
        AnchorCase{"bottom_edge_grows_in_width",
                   kAnchorBottomLeft,
                   kAnchorBottomRight,
                   {500, 350},
                   {10, 70, 200, 50}},
        AnchorCase{"bottom_left_moves_down_only",
                   kAnchorBottomLeft,
                   kAnchorBottomLeft,
                   {500, 350},
                   {10, 70, 100, 50}},
        AnchorCase{"unchanged_size_is_the_first_layout", kAnchorTopLeft, kAnchorBottomRight,
                   kInitial, kControl},
        // Squeezed below its first size a growing control ends at zero, never below.
        AnchorCase{
            "squeezed_to_nothing", kAnchorTopLeft, kAnchorBottomRight, {250, 200}, {10, 20, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Adding id 1 again moves it behind id 2, so the order of placements is the order of the latest
// Add. With one anchor given the control moves without growing: 10 wider and 5 taller turns {10,
// 20} into {20, 25}.
TEST(AnchorLayoutTest, AddingAnIdAgainReplacesItsAnchors) {
    CAnchorLayout layout(kInitial);
    layout.Add(1, kControl, kAnchorTopLeft, kAnchorBottomRight);
    layout.Add(2, kControl, kAnchorBottomRight);
    layout.Add(1, kControl, kAnchorBottomRight);
    const auto placements = layout.Arrange({410, 305});
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].id, 2);
    EXPECT_EQ(placements[1].id, 1);
    EXPECT_EQ(placements[1].rect, (PixelRect{20, 25, 100, 50}));
    EXPECT_TRUE(layout.Remove(2));
    EXPECT_FALSE(layout.Remove(2));
    EXPECT_EQ(layout.Arrange({410, 305}).size(), 1u);
}

}  // namespace
