#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/debug_print.h"
#include "config/device_registry.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "platform/win32/time.h"
#include "tests/support/temp_dir.h"
#include "ui/nubrix_app.h"

namespace {

const std::string kBaseKey = ".Default\\Software\\Quillon\\Nubrix";

class NubrixAppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        std::filesystem::create_directories(m_dir.File("My App"));
        SYSTEMTIME t{};
        t.wYear = 2025;
        t.wMonth = 11;
        t.wDay = 2;
        t.wHour = 8;
        t.wMinute = 30;
        nubrix::win32::DriveLocalTime(t);
    }
    void TearDown() override {
        nubrix::win32::ReleaseLocalTime();
        nubrix::registry::ResetStoreLocation();
    }

    std::string StoredProfileValue() {
        CRegKey base;
        if (base.Open(HKEY_USERS, kBaseKey, KEY_READ) != ERROR_SUCCESS) {
            return "<no base key>";
        }
        std::string value;
        ULONG chars = 100;
        return base.QueryStringValue("Profile", &value, &chars) == ERROR_SUCCESS ? value
                                                                                 : "<missing>";
    }
    std::string Exe() const { return m_dir.File("My App") + "/nubrix"; }
    std::string LogFile() const { return m_dir.File("My App") + "/Debug_Log_2025-11-02_08-30.txt"; }

    nubrix::test::TempDir m_dir;
};

TEST_F(NubrixAppStartTest, NamedProfileAndDebugLog) {
    CNubrixApp app;
    EXPECT_EQ(app.InitInstance({Exe(), "/PROFILE", "Studio", "/Debug"}), FALSE);

    EXPECT_EQ(g_exePath, Exe());
    EXPECT_EQ(g_exeFolder, m_dir.File("My App"));
    EXPECT_EQ(g_commandLine, "\"" + Exe() + "\" /PROFILE Studio /Debug");
    EXPECT_TRUE(g_debugOption);

    EXPECT_EQ(StoredProfileValue(), "Studio");
    std::string name;
    CDeviceRegistry::GetProfileName(&name, 51);
    EXPECT_EQ(name, "Studio");
    // Only the base key exists: the profile key comes with its first value.
    CRegKey profile;
    EXPECT_EQ(profile.Open(HKEY_USERS, kBaseKey + "\\Studio", KEY_READ), ERROR_FILE_NOT_FOUND);

    // The log was opened and closed again: it holds its byte-order mark only, and
    // later lines no longer reach it.
    ASSERT_TRUE(std::filesystem::exists(LogFile()));
    DebugPrint("after the end");
    EXPECT_EQ(nubrix::test::ReadFileBytes(LogFile()), std::string("\xFF\xFE", 2));
}

TEST_F(NubrixAppStartTest, NoArgumentsUseTheDefaultProfileAndNoLog) {
    CNubrixApp app;
    EXPECT_EQ(app.InitInstance({Exe()}), FALSE);
    EXPECT_FALSE(g_debugOption);
    EXPECT_EQ(StoredProfileValue(), "Default");
    std::string name = "x";
    CDeviceRegistry::GetProfileName(&name, 51);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(NubrixAppStartTest, ProfileOptionSwallowsDebug) {
    CNubrixApp app;
    app.InitInstance({Exe(), "/profile", "/debug"});
    EXPECT_EQ(StoredProfileValue(), "/debug");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

}  // namespace
