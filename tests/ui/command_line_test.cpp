/*
 * Checks how an argument list becomes the profile name, the debug option, the executable's path
 * and folder, and one rebuilt command line. The table of cases feeds one parameterized test with
 * the expected values, while the folder tests call the parser directly. The first argument is the
 * executable's own path, so an empty list is the failing input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/command_line.h"

namespace {

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string profileName;
    bool debug;
    std::string commandLine;
};

// Each case is parsed into a fresh CommandLine, so nothing carries over from one case to the next.
class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Parses) {
    const CommandLineCase& c = GetParam();
    CommandLine parsed;
    ASSERT_TRUE(ParseCommandLine(c.arguments, &parsed));
    EXPECT_EQ(parsed.profileName, c.profileName);
    EXPECT_EQ(parsed.debugOption, c.debug);
    EXPECT_EQ(parsed.commandLine, c.commandLine);
    EXPECT_EQ(parsed.exePath, c.arguments[0]);
}

// The space in this path shows that the rebuilt line puts the executable in quotes, while an
// argument with a space, such as Some Thing, is joined without them.
const std::string kExe = "/opt/My Apps/nubrix";

// /profile takes whatever follows it, so in "/profile /debug" the second word is the profile name
// and debug stays false. Cutting a 60 character name to 50 affects the parsed name only; the
// command line keeps all 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandLineCase{"no_arguments", {kExe}, "", false, "\"" + kExe + "\""},
                      CommandLineCase{"options_in_any_case",
                                      {kExe, "/PROFILE", "Studio", "/Debug"},
                                      "Studio",
                                      true,
                                      "\"" + kExe + "\" /PROFILE Studio /Debug"},
                      CommandLineCase{"profile_takes_next_argument_unexamined",
                                      {kExe, "/profile", "/debug"},
                                      "/debug",
                                      false,
                                      "\"" + kExe + "\" /profile /debug"},
                      CommandLineCase{"last_profile_counts",
                                      {kExe, "/profile", "a", "/profile", "b"},
                                      "b",
                                      false,
                                      "\"" + kExe + "\" /profile a /profile b"},
                      CommandLineCase{"trailing_profile_is_ignored",
                                      {kExe, "/profile", "a", "/profile"},
                                      "a",
                                      false,
                                      "\"" + kExe + "\" /profile a /profile"},
                      CommandLineCase{"other_arguments_kept_as_typed",
                                      {kExe, "-X", "/DEBUGGER", "Some Thing"},
                                      "",
                                      false,
                                      "\"" + kExe + "\" -X /DEBUGGER Some Thing"},
                      CommandLineCase{"long_profile_name_cut_to_50",
                                      {kExe, "/profile", std::string(60, 'n')},
                                      std::string(50, 'n'),
                                      false,
                                      "\"" + kExe + "\" /profile " + std::string(60, 'n')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineFolderTest, FolderIsThePathUpToItsLastSeparator) {
    CommandLine parsed;
    ASSERT_TRUE(ParseCommandLine({"/opt/My Apps/bin/nubrix", "/Debug"}, &parsed));
    EXPECT_EQ(parsed.exeFolder, "/opt/My Apps/bin");
    EXPECT_EQ(parsed.commandLine, "\"/opt/My Apps/bin/nubrix\" /Debug");
}

// A name without a separator holds no folder, so the parser has to find one elsewhere. The result
// depends on where the test program runs, hence only a non-empty absolute path is expected.
TEST(CommandLineFolderTest, BareNameUsesTheRunningExecutablesFolder) {
    CommandLine parsed;
    ASSERT_TRUE(ParseCommandLine({"nubrix"}, &parsed));
    EXPECT_FALSE(parsed.exeFolder.empty());
    EXPECT_EQ(parsed.exeFolder.front(), '/');
}

TEST(CommandLineFolderTest, NoArgumentsAtAllFails) {
    CommandLine parsed;
    EXPECT_FALSE(ParseCommandLine({}, &parsed));
}

}  // namespace
