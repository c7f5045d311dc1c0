/*
 * Prepares a private profile store and audio daemon, runs the program with the test's script, and
 * finds, reads and clicks its windows. SetUpProgram comes first, then StoreInterface, the script's
 * steps and RunProgram. The helpers that work through m_main need a step of the test to have set
 * it from Main() beforehand; nothing here does so.
 */
#include "tests/ui/gui/main_window_fixture.h"

#include "config/device_registry.h"
#include "platform/registry/store.h"
#include "tests/server/test_server.h"
#include "tests/ui/gui/gui_test_app.h"
#include "ui/main_window_template.h"
#include "ui/nubrix_dlg.h"

namespace nubrix::test {

namespace {

constexpr char kMainTitle[] = "Tessaly Nubrix - Test";
constexpr char kQuestionTitle[] = "TESSALY Nubrix";

wxColour DarkGreen() {
    return wxColour(0x00, 0x64, 0x00);
}

}  // namespace

void MainWindowGuiFixture::SetUpProgram(std::uint16_t serverPort) {
    // The store moves into the test's folder before the profile is opened, so the settings below
    // are written there.
    registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
    CDeviceRegistry::InitProfile("Test");
    ASSERT_TRUE(g_appProfile.Create());
    g_appProfile.SetServerIPAddress(TestServer::kAddress);
    g_appProfile.SetDataIpPort(serverPort);
    g_appProfile.SetClientIPAddress("127.0.0.2");

    m_daemon = std::make_unique<PulseDaemon>();
    // A failed ASSERT leaves only this function, so a SetUp that calls it has to check
    // HasFatalFailure() before going on.
    ASSERT_TRUE(m_daemon->IsRunning()) << m_daemon->Log();
    ASSERT_GE(m_daemon->AddNullSink("gui_speakers", kSpeakers), 0) << m_daemon->Log();
    ASSERT_GE(
        m_daemon->LoadModule("module-null-source", std::string("source_name=gui_mic rate=8000 "
                                                               "channels=1 description=") +
                                                       kMicrophone),
        0)
        << m_daemon->Log();
}

void MainWindowGuiFixture::TearDown() {
    GuiTestApp().UseClientDevices(nullptr);
    g_appProfile.Close();
    registry::ResetStoreLocation();
}

void MainWindowGuiFixture::StoreInterface(int index, const std::string& name) {
    CDeviceRegistry subkey(index);
    ASSERT_TRUE(subkey.Create());
    ASSERT_TRUE(subkey.SetUserNameAndPassword(name, "pw"));
    subkey.SetAutomaticLogin(true);
    subkey.SetAudioInputDevice(1, kMicrophone);
    subkey.SetAudioOutputDevice(1, kSpeakers);
}

void MainWindowGuiFixture::RunProgram() {
    // The steps have to be queued before this, as InitInstance does not return until the window
    // has ended.
    m_script.Begin();
    GuiTestApp().InitInstance({m_dir.File("nubrix"), "/profile", "Test"});
    EXPECT_TRUE(m_script.Finished());
    EXPECT_EQ(Main(), nullptr);
}

CNubrixDlg* MainWindowGuiFixture::Main() {
    return dynamic_cast<CNubrixDlg*>(FindTopLevel(kMainTitle));
}

wxDialog* MainWindowGuiFixture::Question() {
    return dynamic_cast<wxDialog*>(FindTopLevel(kQuestionTitle));
}

wxListCtrl* MainWindowGuiFixture::List() {
    return m_main->List();
}

std::string MainWindowGuiFixture::Text(int row, int column) {
    return List()->GetItemText(row, column).utf8_string();
}

bool MainWindowGuiFixture::RowConnected(int row) {
    // The row count is checked first, so a row not yet listed reads as not connected instead of
    // being looked up.
    return List()->GetItemCount() > row && Text(row, kColumnStatus) == "Connected" &&
           List()->GetItemTextColour(row) == DarkGreen();
}

void MainWindowGuiFixture::Click(wxWindow* window) {
    m_sim.MouseMove(ScreenCentre(window));
    m_sim.MouseClick();
}

void MainWindowGuiFixture::ClickRow(int row) {
    wxRect rect;
    ASSERT_TRUE(List()->GetItemRect(row, rect));
    // The item's rectangle is in the list's own coordinates, so the point is converted for the
    // pointer: 20 pixels in, and 12 down for a row 24 high.
    m_sim.MouseMove(List()->ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2)));
    m_sim.MouseClick();
}

void MainWindowGuiFixture::AskToClose() {
    m_main->Close();
}

void MainWindowGuiFixture::WaitForQuestion(const std::string& name) {
    m_script.WaitFor(name, [&] {
        return Question() != nullptr && Question()->IsShownOnScreen() &&
               HasPaintedSinceWatched(Question());
    });
}

}  // namespace nubrix::test
