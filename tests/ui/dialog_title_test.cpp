/*
 * Checks that a dialog title starts with the family name and gains a dash and the profile only
 * when one is given, and that the whole About line fits its pattern.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/about_dlg.h"
#include "ui/dialog_utils.h"

namespace {

TEST(DialogTitleTest, FamilyNameBeforeAndProfileBehind) {
    EXPECT_EQ(ComposeDialogTitle("Tessaly", "Nubrix", ""), "Tessaly Nubrix");
    EXPECT_EQ(ComposeDialogTitle("Tessaly", "Nubrix", "Studio"), "Tessaly Nubrix - Studio");
}

TEST(DialogTitleTest, AboutVersionLineNamesProductAndVersion) {
    EXPECT_THAT(
        AboutVersionLine(),
        ::testing::MatchesRegex(R"(Tessaly Nubrix [0-9]+\.[0-9]+\.[0-9]+-[0-9]+ \(Linux\))"));
}

}  // namespace
