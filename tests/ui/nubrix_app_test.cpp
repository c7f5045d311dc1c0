/*
 * Exercises application start-up by calling InitInstance directly on an app object that records
 * its main window and failure messages, then checks the globals, the registry and the debug log
 * left behind. The fixture points the registry store into a temporary directory and pins the local
 * time before a test body builds its app, so the log's file name is known in advance. The command
 * line and the open debug log are process-wide, so what one test leaves there can reach the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "base/debug_print.h"
#include "config/device_registry.h"
#include "link/server_connection_update_sub_handler.h"
#include "logic/telephone_interface.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "platform/win32/time.h"
#include "tests/support/temp_dir.h"
#include "ui/nubrix_app.h"

namespace {

const std::string kBaseKey = ".Default\\Software\\Quillon\\Nubrix";

// The start-up without a display: the main window and the failure message are noted
// instead of shown, and sockets can be made to fail.
class CHeadlessApp : public CNubrixApp {
public:
    // Clears the toolkit's global app pointer before the base destructors run, so nothing can
    // reach a partly destroyed app through it.
    ~CHeadlessApp() override { wxApp::SetInstance(nullptr); }

    bool m_bFailSockets = false;
    int m_nMainWindowRuns = 0;
    std::vector<std::string> m_failures;

protected:
    // With the flag set, the short circuit skips the real socket start altogether.
    bool StartSockets() override { return !m_bFailSockets && CNubrixApp::StartSockets(); }
    void ShowStartupFailure(const char* text) override { m_failures.push_back(text); }
    void RunMainWindow() override {
        ++m_nMainWindowRuns;
        // What the interfaces need from the start-up before the first one is created.
        m_installerCommandLine = CServerConnectionUpdateSubHandler::GetCommandLine();
        m_bOperatorPrompt = g_telephoneInterface.HasOperatorPrompt();
        // Written while InitInstance is still running, so finding this line in the log proves the
        // log was opened before the main window.
        DebugPrint("main window open");
    }

public:
    std::string m_installerCommandLine;
    bool m_bOperatorPrompt = false;
};

class NubrixAppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        // The log is expected in this folder, next to the program path. The space in the name
        // makes the test cover quoting in g_commandLine.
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
        // m_dir is a fixture member and outlives TearDown, so the store is pointed elsewhere
        // before the directory object goes.
        nubrix::win32::ReleaseLocalTime();
        nubrix::registry::ResetStoreLocation();
    }

    // Reads the registry directly instead of through CDeviceRegistry; the two marker texts tell a
    // missing key from a missing value.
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
    // Widens ASCII to little-endian UTF-16, low byte first: "ab" becomes 61 00 62 00.
    static std::string Utf16(const std::string& ascii) {
        std::string units;
        for (const char c : ascii) {
            units += c;
            units += '\0';
        }
        return units;
    }
    std::string Exe() const { return m_dir.File("My App") + "/nubrix"; }
    // The name repeats the time pinned in SetUp, down to the minute; change both together.
    std::string LogFile() const { return m_dir.File("My App") + "/Debug_Log_2025-11-02_08-30.txt"; }

    nubrix::test::TempDir m_dir;
};

TEST_F(NubrixAppStartTest, NamedProfileAndDebugLog) {
    CHeadlessApp app;
    // FALSE is expected after a successful run as well as a failed one, so the recorded counters
    // tell the two apart.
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

    // The main window ran once, with the log open, and the log was closed after it.
    EXPECT_EQ(app.m_nMainWindowRuns, 1);
    EXPECT_EQ(app.m_installerCommandLine, g_commandLine);
    EXPECT_TRUE(app.m_bOperatorPrompt);
    EXPECT_TRUE(app.m_failures.empty());
    ASSERT_TRUE(std::filesystem::exists(LogFile()));
    DebugPrint("after the end");
    const std::string log = nubrix::test::ReadFileBytes(LogFile());
    EXPECT_NE(log.find(Utf16("main window open")), std::string::npos);
    EXPECT_EQ(log.find(Utf16("after the end")), std::string::npos);
}

TEST_F(NubrixAppStartTest, SocketsFailingShowTheMessageAndNoMainWindow) {
    CHeadlessApp app;
    app.m_bFailSockets = true;
    EXPECT_EQ(app.InitInstance({Exe(), "/debug"}), FALSE);
    EXPECT_EQ(app.m_nMainWindowRuns, 0);
    EXPECT_EQ(app.m_failures, std::vector<std::string>{"Windows sockets initialization failed."});
    // The program ends here without closing the log: lines still reach it.
    DebugPrint("still logging");
    EXPECT_NE(nubrix::test::ReadFileBytes(LogFile()).find(Utf16("still logging")),
              std::string::npos);
    // The log is global, so leaving it open would carry it into the next test.
    CloseDebugLog();
}

TEST_F(NubrixAppStartTest, NoArgumentsUseTheDefaultProfileAndNoLog) {
    CHeadlessApp app;
    EXPECT_EQ(app.InitInstance({Exe()}), FALSE);
    EXPECT_FALSE(g_debugOption);
    EXPECT_EQ(StoredProfileValue(), "Default");
    // Starts non-empty so that the check proves GetProfileName overwrote it. The stored value is
    // "Default", yet the name comes back empty.
    std::string name = "x";
    CDeviceRegistry::GetProfileName(&name, 51);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(NubrixAppStartTest, ProfileOptionSwallowsDebug) {
    CHeadlessApp app;
    // The argument after /profile is taken as the name even when it looks like an option, so no
    // debug option remains.
    app.InitInstance({Exe(), "/profile", "/debug"});
    EXPECT_EQ(StoredProfileValue(), "/debug");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

}  // namespace
