#include <gtest/gtest.h>

#include "ui/main_window_template.h"
#include "ui/window/dialog_units.h"

namespace {

struct UnitsCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int baseX, baseY;
    DialogRect rect;
    PixelRect expected;
};

class DialogUnitsTest : public ::testing::TestWithParam<UnitsCase> {};

// A size is the difference of two rounded edges, not a rounded size. For the list at 6 x 13 the
// top 11.375 becomes 11 and the bottom 144.625 becomes 145, giving a height of 134, where 82 units
// alone would round to 133.
TEST_P(DialogUnitsTest, ConvertsEdgesRounded) {
    const UnitsCase& c = GetParam();
    EXPECT_EQ(CDialogUnits(c.baseX, c.baseY).ToPixels(c.rect), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogUnitsTest,
    ::testing::Values(
        // The classic 8-point dialog font: 6 x 13 pixels a character.
        UnitsCase{"list_at_6x13", 6, 13, {5, 7, 515, 82}, {8, 11, 772, 134}},
        // 7.5 and 11.375 round to 8 and 11; the far edges 780 and 144.625 to 780, 145.
        UnitsCase{"button_at_6x13", 6, 13, {528, 21, 30, 14}, {792, 34, 45, 23}},
        UnitsCase{"larger_font_8x17", 8, 17, {19, 100, 77, 25}, {38, 213, 154, 53}},
        UnitsCase{"zero_size", 7, 15, {10, 10, 0, 0}, {18, 19, 0, 0}},
        UnitsCase{"base_units_never_below_one", 0, -3, {8, 16, 4, 8}, {2, 2, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Controls that touch in dialog units touch in pixels, whatever the font.
TEST(DialogUnitsTest, TouchingControlsStayTouching) {
    for (int baseX = 5; baseX <= 12; ++baseX) {
        for (int baseY = 11; baseY <= 20; ++baseY) {
            const CDialogUnits units(baseX, baseY);
            // The rounding pattern repeats every 4 units across and every 8 down, so 20 positions
            // cover each remainder.
            for (int x = 0; x < 20; ++x) {
                const PixelRect left = units.ToPixels({x, x, 3, 5});
                const PixelRect right = units.ToPixels({x + 3, x + 5, 3, 5});
                ASSERT_EQ(left.Right(), right.x) << baseX << "x" << baseY << " at " << x;
                ASSERT_EQ(left.Bottom(), right.y) << baseX << "x" << baseY << " at " << x;
            }
        }
    }
}

// Pixel widths made for the Windows dialog font grow and shrink with the font, rounded.
TEST(DialogUnitsTest, ScalesWindowsPixelWidthsWithTheFont) {
    EXPECT_EQ(CDialogUnits(6, 13).ScaleWindowsPixelsX(230), 230);
    EXPECT_EQ(CDialogUnits(8, 16).ScaleWindowsPixelsX(230), 307);  // 306.67
    EXPECT_EQ(CDialogUnits(8, 16).ScaleWindowsPixelsX(55), 73);    // 73.33
    EXPECT_EQ(CDialogUnits(9, 18).ScaleWindowsPixelsX(55), 83);    // 82.5 rounds up
    EXPECT_EQ(CDialogUnits(5, 11).ScaleWindowsPixelsX(100), 83);
}

TEST(DialogUnitsTest, MainWindowControlsFitItsClientArea) {
    const CDialogUnits units(7, 16);
    const int width = units.ToPixelsX(kMainWindowTemplate.width);
    const int height = units.ToPixelsY(kMainWindowTemplate.height);
    for (const DialogControl& control : kMainWindowTemplate.controls) {
        const PixelRect rect = units.ToPixels(control.rect);
        EXPECT_LE(rect.Right(), width) << control.id;
        EXPECT_LE(rect.Bottom(), height) << control.id;
    }
}

}  // namespace
