// The main window with its interface list, clicked as an operator would, with no server
// to log in to.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "config/device_registry.h"
#include "platform/registry/store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_script.h"
#include "ui/main_window_template.h"
#include "ui/nubrix_app.h"
#include "ui/nubrix_dlg.h"

namespace {

using nubrix::test::CGuiScript;
using nubrix::test::FindTopLevel;
using nubrix::test::HasPaintedSinceWatched;
using nubrix::test::SaveScreenshot;
using nubrix::test::ScreenCentre;

// Clicks and types through the main window with simulated input, while three stored interfaces
// stay logged out. SetUp writes the interfaces to a profile in a temporary folder, the test body
// queues its steps, and RunProgram starts the program, during whose run the steps are carried out.
// The first step fills m_main, on which later ones depend. Results are checked in both the list
// and the window's logic, which count differently: the list by sorted row, the logic by profile
// index.
constexpr char kMainTitle[] = "Tessaly Nubrix - Test";
constexpr char kAboutTitle[] = "About Tessaly Nubrix";
constexpr char kQuestionTitle[] = "TESSALY Nubrix";

// Texts come back in row order, so comparing the result checks the sorting as well as the content.
std::vector<std::string> Column(wxListCtrl* list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        texts.push_back(list->GetItemText(row, column).utf8_string());
    }
    return texts;
}

// Starting at -1 includes row 0 in the search. The result is the first selected row, or -1 when
// nothing is selected.
int SelectedRow(wxListCtrl* list) {
    return static_cast<int>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

// Searches all descendants depth first, but not the window itself. The whole label must match, not
// just a part of it.
bool ShowsText(wxWindow* window, const std::string& text) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child);
            label != nullptr && label->GetLabel().utf8_string() == text) {
            return true;
        }
        if (ShowsText(child, text)) {
            return true;
        }
    }
    return false;
}

class NubrixDlgGuiTest : public ::testing::Test {
protected:
    // The store location is set before anything is created, so the profile and its subkeys land in
    // m_dir.
    void SetUp() override {
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("Test");
        ASSERT_TRUE(g_appProfile.Create());
        g_appProfile.SetServerIPAddress("127.0.0.1");
        // Index order differs from name order: sorted, booth (1) is row 0, desk (2) is row 1 and
        // studio (0) is row 2. A list left in index order would fail the test.
        for (const auto& [index, name] :
             std::vector<std::pair<int, std::string>>{{0, "studio"}, {1, "booth"}, {2, "desk"}}) {
            CDeviceRegistry subkey(index);
            ASSERT_TRUE(subkey.Create());
            ASSERT_TRUE(subkey.SetUserNameAndPassword(name, "pw"));
        }
    }
    // Runs even when an assertion in SetUp fails, so the store location is put back for the tests
    // that follow.
    void TearDown() override {
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }
    // The profile name must match the one given to InitProfile in SetUp. Finished is checked after
    // InitInstance returns, so a script that stopped partway fails the test.
    void RunProgram() {
        m_script.Begin();
        wxGetApp().InitInstance({m_dir.File("nubrix"), "/profile", "Test"});
        EXPECT_TRUE(m_script.Finished());
    }
    CNubrixDlg* Main() { return dynamic_cast<CNubrixDlg*>(FindTopLevel(kMainTitle)); }
    wxDialog* Question() { return dynamic_cast<wxDialog*>(FindTopLevel(kQuestionTitle)); }
    // GetItemRect answers in the list's own coordinates, hence the conversion to the screen. The
    // click lands 20 pixels in from the row's left edge at half its height. A failed assertion
    // leaves only this helper, not the step that called it.
    void ClickRow(int row) {
        wxListCtrl* list = m_main->List();
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(row, rect));
        m_sim.MouseMove(list->ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2)));
        m_sim.MouseClick();
    }
    // The simulator only injects the input; the program handles it in its event loop. Checks of
    // the effect therefore belong in a later step.
    void Click(wxWindow* window) {
        m_sim.MouseMove(ScreenCentre(window));
        m_sim.MouseClick();
    }
    bool Enabled(int id) { return m_main->GetControl(id)->IsEnabled(); }

    nubrix::test::TempDir m_dir;
    CGuiScript m_script;
    wxUIActionSimulator m_sim;
    // Not owned. It must not be used after the window has closed, which is why the final check
    // looks the window up again.
    CNubrixDlg* m_main = nullptr;
};

TEST_F(NubrixDlgGuiTest, ListSelectionDeleteEscapeAndClose) {
    m_script.WaitFor("main window shows", [&] {
        m_main = Main();
        return m_main != nullptr && m_main->IsShownOnScreen() && HasPaintedSinceWatched(m_main);
    });
    m_script.Do("list shows the interfaces sorted by login name", [&] {
        wxListCtrl* list = m_main->List();
        ASSERT_EQ(list->GetColumnCount(), kColumnCount);
        for (int column = 0; column < kColumnCount; ++column) {
            wxListItem header;
            // The mask tells GetColumn which fields are wanted, here only the text.
            header.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(column, header);
            EXPECT_EQ(header.GetText().utf8_string(), kMainListColumns[column].header);
            // The template's pixels are at the Windows dialog font: they grow with this one.
            EXPECT_GE(list->GetColumnWidth(column),
                      m_main->DialogUnits().ScaleWindowsPixelsX(kMainListColumns[column].width));
        }
        EXPECT_EQ(Column(list, kColumnLoginName),
                  (std::vector<std::string>{"booth", "desk", "studio"}));
        EXPECT_EQ(Column(list, kColumnStatus), (std::vector<std::string>(3, "Ready to Connect")));
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(list->GetItemTextColour(row), *wxBLACK) << row;
        }
        EXPECT_EQ(SelectedRow(list), -1);
        for (const TimerPeriod& timer : kMainWindowTimers) {
            EXPECT_TRUE(m_main->IsTimerRunning(timer.id)) << timer.id;
        }
        EXPECT_TRUE(Enabled(IDC_LOGIN_LOGOUT_ALL));
        EXPECT_FALSE(Enabled(IDC_EDIT));
    });
    m_script.WaitFor("screenshot", [&] { return SaveScreenshot(m_main, "main_window_list.png"); });
    m_script.Do("click desk", [&] { ClickRow(1); });
    // Row 1 shows desk, whose profile index is 2.
    m_script.WaitFor("desk selected", [&] { return m_main->Logic().SelectedInterface() == 2; });
    m_script.Do("buttons follow desk", [&] {
        EXPECT_EQ(SelectedRow(m_main->List()), 1);
        EXPECT_FALSE(Enabled(IDC_LOGIN_LOGOUT_ALL));
        EXPECT_TRUE(Enabled(IDC_LOGIN_LOGOUT));
        EXPECT_TRUE(Enabled(IDC_LOGIN_AUTOMATICALLY));
        EXPECT_TRUE(Enabled(IDC_EDIT));
        EXPECT_TRUE(Enabled(IDC_DELETE));
        // Desk is selected but not connected, so these two stay disabled.
        EXPECT_FALSE(Enabled(IDC_STATISTICS));
        EXPECT_FALSE(Enabled(IDC_TOGGLE_GPO));
    });
    // A click on the row already selected clears the selection.
    m_script.Do("click desk again", [&] { ClickRow(1); });
    m_script.WaitFor("nothing selected", [&] {
        return m_main->Logic().SelectedInterface() == -1 && SelectedRow(m_main->List()) == -1;
    });
    m_script.Do("lower login enabled again", [&] {
        EXPECT_TRUE(Enabled(IDC_LOGIN_LOGOUT_ALL));
        EXPECT_FALSE(Enabled(IDC_EDIT));
        EXPECT_FALSE(Enabled(IDC_DELETE));
    });
    // Keys are handled in order: had Escape closed the window, F1 would open nothing.
    m_script.Do("press Escape, then F1", [&] {
        // Simulated keys go to whichever window has the focus, so the list takes it first.
        m_main->List()->SetFocus();
        m_sim.Char(WXK_ESCAPE);
        m_sim.Char(WXK_F1);
    });
    m_script.WaitFor("about box over the open main window",
                     [&] { return FindTopLevel(kAboutTitle) != nullptr && Main() == m_main; });
    // This Escape goes to the about box, which does close on it.
    m_script.Do("close the about box", [&] { m_sim.Char(WXK_ESCAPE); });
    m_script.WaitFor("about box closed", [&] { return FindTopLevel(kAboutTitle) == nullptr; });
    m_script.Do("select booth and ask to delete it", [&] { ClickRow(0); });
    m_script.WaitFor("booth selected", [&] { return m_main->Logic().SelectedInterface() == 1; });
    m_script.Do("click Delete", [&] { Click(m_main->GetControl(IDC_DELETE)); });
    m_script.WaitFor("question shows", [&] {
        return Question() != nullptr && Question()->IsShownOnScreen() &&
               HasPaintedSinceWatched(Question());
    });
    m_script.WaitFor("question screenshot",
                     [&] { return SaveScreenshot(Question(), "main_window_delete_question.png"); });
    m_script.Do("answer No", [&] {
        EXPECT_TRUE(
            ShowsText(Question(), "WARNING: Are you sure you wish to delete this interface?"));
        Click(Question()->FindWindow(wxID_NO));
    });
    m_script.WaitFor("question gone", [&] { return Question() == nullptr; });
    // Booth is not clicked again, so the second Delete also relies on No having kept the
    // selection.
    m_script.Do("still three rows; delete again", [&] {
        EXPECT_EQ(m_main->List()->GetItemCount(), 3);
        Click(m_main->GetControl(IDC_DELETE));
    });
    m_script.WaitFor("question again",
                     [&] { return Question() != nullptr && Question()->IsShownOnScreen(); });
    m_script.Do("answer Yes", [&] { Click(Question()->FindWindow(wxID_YES)); });
    m_script.WaitFor("booth deleted", [&] { return m_main->List()->GetItemCount() == 2; });
    // Row 0 was booth and is now desk. The selection stays on the row, so the selected interface
    // changes from 1 to 2. Desk keeps its index: the profile is not renumbered, and subkey 1 no
    // longer opens.
    m_script.Do("desk moved up into the selection", [&] {
        EXPECT_EQ(Column(m_main->List(), kColumnLoginName),
                  (std::vector<std::string>{"desk", "studio"}));
        EXPECT_EQ(SelectedRow(m_main->List()), 0);
        EXPECT_EQ(m_main->Logic().SelectedInterface(), 2);
        EXPECT_FALSE(CDeviceRegistry(1).Open());
        EXPECT_TRUE(Enabled(IDC_DELETE));
    });
    // Nothing is connected: the window closes without a question.
    m_script.Do("close", [&] { m_main->Close(); });
    // Up to here the steps were only queued; they run inside this call.
    RunProgram();
    EXPECT_EQ(Main(), nullptr);
}

}  // namespace
