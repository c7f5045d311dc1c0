/*
 * Runs the built program through the shell in two environments without a usable display and checks
 * its exit code and exact output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The program itself, started without a display and with DISPLAY naming none.
TEST(ProgramStartTest, WithoutADisplayItSaysSoInOneLineAndFails) {
    // The test runner must set this variable to the build directory.
    const char* buildDir = std::getenv("NUBRIX_TEST_BINARY_DIR");
    ASSERT_NE(buildDir, nullptr);
    const std::string program = std::string(buildDir) + "/ui/nubrix";
    for (const char* display :
         {"env -u DISPLAY -u WAYLAND_DISPLAY", "env -u WAYLAND_DISPLAY DISPLAY=:97"}) {
        SCOPED_TRACE(display);
        // The quotes keep a path with spaces in one piece; 2>&1 is needed because popen passes on
        // standard output alone.
        const std::string command = std::string(display) + " '" + program + "' /debug 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        std::array<char, 256> chunk;
        while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
            output += chunk.data();
        }
        // WEXITSTATUS has a meaning only after a normal exit, hence the assertion first.
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(output,
                  "nubrix: no display to open (DISPLAY or WAYLAND_DISPLAY is not set or not "
                  "reachable)\n");
    }
}

}  // namespace
