/*
 * Checks where the debug log ends up: in the executable's folder when that takes the file,
 * otherwise in a folder below the user's state directory. The first test covers only how that
 * fallback folder is derived from the environment, and the other two open a log inside a temporary
 * directory. The environment and the open log are shared by the whole process, so each change is
 * undone at scope end and each opened log is closed within its test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/debug_log.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"
#include "ui/debug_log_location.h"

namespace {

// Sets or clears one environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because the pointer from getenv may not survive the setenv below.
            m_old = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // A variable that was set but empty is put back as empty; only one that was absent is removed.
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DebugLogLocationTest, FallbackFolderFollowsTheStateDirectory) {
    {
        ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        ScopedEnv home("HOME", "/home/op");
        EXPECT_EQ(DebugLogFallbackFolder(), "/srv/state/nubrix");
    }
    {
        // A relative state directory is not one: the default below HOME holds.
        ScopedEnv state("XDG_STATE_HOME", "state");
        ScopedEnv home("HOME", "/home/op");
        EXPECT_EQ(DebugLogFallbackFolder(), "/home/op/.local/state/nubrix");
    }
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        EXPECT_EQ(DebugLogFallbackFolder(), "");
    }
}

TEST(DebugLogLocationTest, ExecutableFolderWhenItTakesTheFile) {
    nubrix::test::TempDir dir;
    // The temporary string may die after this statement, since setenv copies the value.
    ScopedEnv state("XDG_STATE_HOME", dir.File("state").c_str());
    ASSERT_GE(OpenProgramDebugLog(dir.Path()), 0);
    EXPECT_EQ(std::filesystem::path(g_debugLogFile.Path()).parent_path(), dir.Path());
    CloseDebugLog();
    // The fallback folder is not even created when the first choice works.
    EXPECT_FALSE(std::filesystem::exists(dir.File("state")));
}

TEST(DebugLogLocationTest, StateFolderWhenTheExecutableFolderCannotTakeIt) {
    nubrix::test::TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.File("state").c_str());
    nubrix::test::DebugOutputCapture capture;
    // A folder that cannot be written to, even by a superuser: it does not exist.
    ASSERT_GE(OpenProgramDebugLog(dir.File("gone/bin")), 0);
    const std::string path = g_debugLogFile.Path();
    CloseDebugLog();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.File("state/nubrix"));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(capture.Contains(path)) << "the trace names the file";
    const auto perms = std::filesystem::status(dir.File("state/nubrix")).permissions();
    // Masked to the read, write and execute bits, which must be 0700: the owner has full access
    // and nobody else has any.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
