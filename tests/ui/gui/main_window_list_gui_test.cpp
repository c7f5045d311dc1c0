// The main window's list as an operator reads it: every column header whole, and the
// longest status texts an interface can show whole in the Status column (the server
// here rejects every login, with the longest reasons it has).
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <atomic>
#include <string>

#include "config/device_registry.h"
#include "tests/server/test_server.h"
#include "tests/ui/gui/gui_script.h"
#include "tests/ui/gui/interface_server.h"
#include "tests/ui/gui/main_window_fixture.h"
#include "ui/main_window_logic.h"
#include "ui/nubrix_dlg.h"

namespace nubrix::test {
namespace {

constexpr std::uint16_t kLoginRequest = 1000;
constexpr std::uint16_t kLoginRejected = 1007;
constexpr char kControlPanelOnly[] = "User name can only be used with a Control Panel!";
constexpr char kInvalidLogin[] = "Provided login name and/or password is invalid!";

// Every text the Status column shows: the window's own, the client's and the login's.
constexpr const char* kStatusTexts[] = {
    "Ready to Connect",
    "Connection Pending",
    "Disconnected",
    "Attempting to connect with Quorvane...",
    "Connected",
    "ERROR: Could not initialize audio devices",
    "Software version is not compatible with Server!",
    "Local IP address invalid!",
    "Quorvane Host Name could not be resolved!",
    "Unable to connect to Quorvane!",
    kInvalidLogin,
    "User is already logged on to the system!",
    "Login privelege has been disabled!",
    kControlPanelOnly,
    "Login rejected!",
    "Unable to establish return audio path!",
};

// What the list keeps free beside a text in its column: the header's margins, the wider
// of the two (a row's text keeps 8 pixels).
constexpr int kTextRoom = 10;

class MainWindowListGuiTest : public MainWindowGuiFixture {
protected:
    void SetUp() override {
        SetUpProgram(m_server.Port());
        if (HasFatalFailure()) {
            return;
        }
        StoreInterface(0, "desk");
        StoreInterface(1, "studio");
        // Each login is rejected, alternately as for a control panel's name and as
        // invalid; automatic login tries again every five seconds.
        m_server.RunScript([this](TestServer& server) {
            for (int n = 0; !m_bDone && n < 100; ++n) {
                if (!server.Accept(1000)) {
                    continue;
                }
                if (ServeCompatibility(server, false) &&
                    server.Expect(kLoginRequest, nullptr, kStepWaitMs)) {
                    server.Send(kLoginRejected, std::string(1, n % 2 == 0 ? '\x05' : '\x01'));
                    server.WaitForClientClose(kStepWaitMs);
                }
                server.Close();
                Frame left;
                while (server.NextFrame(&left, 0)) {
                }
            }
        });
    }
    void TearDown() override {
        m_bDone = true;
        m_server.JoinScript();
        MainWindowGuiFixture::TearDown();
    }
    bool ShowsRejection(int row) {
        const std::string status = Text(row, kColumnStatus);
        return status == kControlPanelOnly || status == kInvalidLogin;
    }

    TestServer m_server;
    std::atomic<bool> m_bDone{false};
};

TEST_F(MainWindowListGuiTest, HeadersAndTheLongestStatusTextsFitTheirColumns) {
    m_script.WaitFor("main window shows", [&] {
        m_main = Main();
        return m_main != nullptr && m_main->IsShownOnScreen();
    });
    m_script.WaitFor("both rows show a rejection", [&] {
        return List()->GetItemCount() == 2 && ShowsRejection(0) && ShowsRejection(1);
    });
    m_script.WaitFor("screenshot", [&] {
        return HasPaintedSinceWatched(m_main) &&
               SaveScreenshot(m_main, "main_window_long_status.png");
    });
    m_script.Do("every text fits its column", [&] {
        for (int column = 0; column < kColumnCount; ++column) {
            wxListItem header;
            header.SetMask(wxLIST_MASK_TEXT);
            ASSERT_TRUE(List()->GetColumn(column, header));
            EXPECT_EQ(header.GetText().utf8_string(), kMainListColumns[column].header);
            EXPECT_LE(List()->GetTextExtent(header.GetText()).x + kTextRoom,
                      List()->GetColumnWidth(column))
                << header.GetText();
        }
        for (const char* text : kStatusTexts) {
            EXPECT_LE(List()->GetTextExtent(wxString::FromUTF8(text)).x + kTextRoom,
                      List()->GetColumnWidth(kColumnStatus))
                << text;
        }
        m_main->Close();
    });
    RunProgram();
}

}  // namespace
}  // namespace nubrix::test
