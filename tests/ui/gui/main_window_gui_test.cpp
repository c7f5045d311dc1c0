/*
 * Drives the program's main window with simulated mouse and keyboard and checks its layout, its
 * About box and the place it keeps between runs. The tests first queue steps in a script, then
 * RunProgram starts the program, whose InitInstance runs the window while the steps go on inside
 * it. Waiting steps poll a condition and often store the window they found in a local of the test;
 * later steps use it through references, so these locals must live until RunProgram returns. The
 * settings go to a store in a temporary folder, set before a profile is opened and reset after it
 * is closed.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <chrono>
#include <string>

#include "config/device_registry.h"
#include "platform/registry/store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_checks.h"
#include "tests/ui/gui/gui_script.h"
#include "ui/about_dlg.h"
#include "ui/main_window_template.h"
#include "ui/nubrix_app.h"
#include "ui/window/size_grip.h"
#include "ui/window/template_dialog.h"

namespace {

using nubrix::test::CGuiScript;
using nubrix::test::ExpectLaidOutAsTemplate;
using nubrix::test::FindTopLevel;
using nubrix::test::HasPaintedSinceWatched;
using nubrix::test::SaveScreenshot;
using nubrix::test::ScreenCentre;
using nubrix::test::ToWx;

constexpr char kMainTitle[] = "Tessaly Nubrix - Studio";
constexpr char kAboutTitle[] = "About Tessaly Nubrix";

// Turns the line breaks that wrapping puts into a label back into spaces, so "a\nb" compares equal
// to "a b". Going byte by byte through UTF-8 is enough, since the bytes of a multibyte character
// are all 0x80 or above and never equal a line break.
std::string Unwrapped(const wxString& label) {
    std::string text = label.utf8_string();
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

class MainWindowGuiTest : public ::testing::Test {
protected:
    // Moves the store before anything opens the profile, so that the test's settings land in its
    // own folder.
    void SetUp() override {
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
    }
    // The profile is closed while the store still lies in the test's folder; the members, the
    // folder among them, are destroyed only after this.
    void TearDown() override {
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }

    // The profile key exists once the operator has stored any setting; the window's
    // place is kept only then.
    static void CreateProfileKey() {
        CDeviceRegistry::InitProfile("Studio");
        // A failing ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(g_appProfile.Create());
    }
    // Call it last, once the steps are queued: InitInstance comes back only when the window has
    // ended. The profile name given to it matches the one set up here and the end of kMainTitle.
    void RunProgram() {
        // With a server named the window opens without asking for the system settings.
        CDeviceRegistry::InitProfile("Studio");
        ASSERT_TRUE(g_appProfile.SetServerIPAddress("127.0.0.1"));
        m_script.Begin();
        wxGetApp().InitInstance({m_dir.File("nubrix"), "/profile", "Studio"});
        EXPECT_TRUE(m_script.Finished());
    }
    // Looks the window up afresh on each call and gives null while there is none, so waiting steps
    // can poll it.
    CTemplateDialog* MainWindow() {
        return dynamic_cast<CTemplateDialog*>(FindTopLevel(kMainTitle));
    }

    nubrix::test::TempDir m_dir;
    CGuiScript m_script;
    wxUIActionSimulator m_sim;
};

// The window as template 610 lays it out, the About box from F1 and closed by a click
// on OK, the size grip dragged, and the window's rectangle kept at close.
TEST_F(MainWindowGuiTest, OpensAsTheTemplateSaysAndShowsTheAboutBox) {
    CTemplateDialog* main = nullptr;
    CTemplateDialog* about = nullptr;
    wxSize firstClient;
    m_script.WaitFor("main window shows", [&] {
        // Assigned again at each poll; the steps after this one rely on it being set.
        main = MainWindow();
        return main != nullptr && main->IsShownOnScreen() && HasPaintedSinceWatched(main);
    });
    m_script.WaitFor("main window screenshot",
                     [&] { return SaveScreenshot(main, "main_window.png"); });
    m_script.Do("main window matches template 610", [&] {
        const CDialogUnits& units = main->DialogUnits();
        // Kept for the resize steps below, which measure the growth from it.
        firstClient = main->GetClientSize();
        EXPECT_EQ(firstClient, wxSize(units.ToPixelsX(580), units.ToPixelsY(178)));
        EXPECT_EQ(main->GetIcons().GetIconCount(), 2u);
        ExpectLaidOutAsTemplate(main, kMainWindowTemplate);
        for (const DialogControl& control : kMainWindowTemplate.controls) {
            wxWindow* window = main->GetControl(control.id);
            ASSERT_NE(window, nullptr) << control.id;
            // A control with the disabled bit in its style must be disabled, and one without it
            // enabled.
            EXPECT_EQ(window->IsEnabled(), !(control.style & kStyleDisabled)) << control.id;
        }
    });
    m_script.Do("press F1", [&] {
        m_sim.MouseMove(ScreenCentre(main->GetControl(IDC_INTERFACE_LIST)));
        // A simulated key goes to the window that has the focus, so the list gets it first.
        main->GetControl(IDC_INTERFACE_LIST)->SetFocus();
        m_sim.Char(WXK_F1);
    });
    m_script.WaitFor("about box shows", [&] {
        about = dynamic_cast<CTemplateDialog*>(FindTopLevel(kAboutTitle));
        return about != nullptr && about->IsShownOnScreen() && HasPaintedSinceWatched(about);
    });
    m_script.WaitFor("about box screenshot",
                     [&] { return SaveScreenshot(about, "about_box.png"); });
    m_script.Do("about box matches template 100", [&] {
        const CDialogUnits& units = about->DialogUnits();
        EXPECT_EQ(about->GetClientSize(), wxSize(units.ToPixelsX(304), units.ToPixelsY(138)));
        // The box runs a modal loop of its own, and the script's steps go on inside it.
        EXPECT_TRUE(about->IsModal());
        EXPECT_EQ(Unwrapped(about->GetControl(IDC_ABOUT_VERSION)->GetLabel()), AboutVersionLine());
        EXPECT_EQ(Unwrapped(about->GetControl(IDC_ABOUT_RIGHTS)->GetLabel()),
                  "Copyright (C) Quillon. All rights reserved.");
        EXPECT_NE(Unwrapped(about->GetControl(IDC_ABOUT_WARNING)->GetLabel()).find("copyright"),
                  std::string::npos);
        auto* ok = dynamic_cast<wxButton*>(about->GetControl(IDOK));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->GetLabel(), "OK");
        // In dialog units: left, top, width, height. The button ends at 246 + 50 = 296, 8 units
        // short of the box's 304.
        EXPECT_EQ(ok->GetRect(), ToWx(units.ToPixels({246, 7, 50, 14})));
    });
    m_script.Do("click OK", [&] {
        m_sim.MouseMove(ScreenCentre(about->GetControl(IDOK)));
        m_sim.MouseClick();
    });
    m_script.WaitFor("about box closed", [&] { return FindTopLevel(kAboutTitle) == nullptr; });
    m_script.Do("drag the size grip", [&] {
        const wxPoint grip = ScreenCentre(main->GetSizeGrip());
        m_sim.MouseMove(grip);
        m_sim.MouseDown();
        // Grip and pointer move together while the button is down, so the window should grow by
        // just these 120 by 80 pixels.
        m_sim.MouseMove(grip + wxPoint(120, 80));
        m_sim.MouseUp();
    });
    m_script.WaitFor("window grew",
                     [&] { return main->GetClientSize() == firstClient + wxSize(120, 80); });
    m_script.Do("controls follow their anchors", [&] {
        const CDialogUnits& units = main->DialogUnits();
        // Expects the control at its template rectangle, in pixels, shifted by dx and dy and grown
        // by dw and dh.
        const auto moved = [&](int id, int dx, int dy, int dw, int dh) {
            for (const DialogControl& control : kMainWindowTemplate.controls) {
                if (control.id == id) {
                    const PixelRect first = units.ToPixels(control.rect);
                    EXPECT_EQ(
                        main->GetControl(id)->GetRect(),
                        wxRect(first.x + dx, first.y + dy, first.width + dw, first.height + dh))
                        << id;
                }
            }
        };
        // The list takes up the whole growth; what lies below it moves down by the full 80.
        moved(IDC_INTERFACE_LIST, 0, 0, 120, 80);
        moved(IDC_SELECTED_GROUP, 0, 80, 120, 0);
        moved(IDC_ALL_GROUP, 0, 80, 120, 0);
        moved(IDC_CONFIGURE, 120, 80, 0, 0);
        moved(IDC_LOGIN_LOGOUT, 0, 80, 0, 0);
        moved(IDC_STATISTICS, 0, 80, 0, 0);
        EXPECT_EQ(main->GetControl(IDC_LOGIN_AUTOMATICALLY)->GetPosition(),
                  ToWx(units.ToPixels({22, 127, 77, 10})).GetPosition() + wxPoint(0, 80));
        // These two follow the right edge but only half of the added height, 40 of 80.
        moved(IDC_ADD, 120, 40, 0, 0);
        moved(IDC_DELETE, 120, 40, 0, 0);
        const wxSize client = main->GetClientSize();
        // GetBottomRight names the last pixel inside the rectangle: in a client area of 1000 by
        // 500 that is (999, 499).
        EXPECT_EQ(main->GetSizeGrip()->GetRect().GetBottomRight(),
                  wxPoint(client.x - 1, client.y - 1));
    });
    m_script.WaitFor("resized screenshot",
                     [&] { return SaveScreenshot(main, "main_window_resized.png"); });
    wxRect closedAt;
    m_script.Do("close the window", [&] {
        // Read before Close, as the window is gone by the time the stored place is compared.
        closedAt = main->GetRect();
        main->Close();
    });
    CreateProfileKey();
    RunProgram();

    EXPECT_EQ(FindTopLevel(kMainTitle), nullptr);
    std::int32_t left, top, right, bottom;
    g_appProfile.GetWindowPosition("Main", &left, &top, &right, &bottom);
    // The stored right and bottom lie one past the window, while wxRect takes both corners as
    // inside it: left 40 and right 1340 give 40 to 1339, a width of 1300.
    EXPECT_EQ(wxRect(wxPoint(left, top), wxPoint(right - 1, bottom - 1)), closedAt);
}

// Where this desktop has no window menu, the About entry is in the context menu; the
// box it opens also ends on Escape.
TEST_F(MainWindowGuiTest, ContextMenuOffersTheAboutBox) {
    CTemplateDialog* main = nullptr;
    bool menuOpened = false;
    bool menuClosed = false;
    m_script.WaitFor("main window shows", [&] {
        main = MainWindow();
        return main != nullptr && main->IsShownOnScreen() && HasPaintedSinceWatched(main);
    });
    m_script.Do("right-click beside the list", [&] {
        main->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
            menuOpened = true;
            // Skip passes the event on, so watching the menu does not keep other handlers from it.
            event.Skip();
        });
        main->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& event) {
            menuClosed = true;
            event.Skip();
        });
        // Below the Delete button: no control there.
        const wxRect deleteButton = main->GetControl(IDC_DELETE)->GetScreenRect();
        m_sim.MouseMove(deleteButton.GetBottomLeft() + wxPoint(4, 40));
        m_sim.MouseClick(wxMOUSE_BTN_RIGHT);
    });
    m_script.WaitFor("context menu opens", [&] { return menuOpened; });
    auto keysSent = std::chrono::steady_clock::now();
    // Down reaches the menu's one entry and Return chooses it. Noting the time here makes the
    // retry below count from the latest keys.
    const auto chooseAbout = [&] {
        m_sim.Char(WXK_DOWN);
        m_sim.Char(WXK_RETURN);
        keysSent = std::chrono::steady_clock::now();
    };
    m_script.Do("choose About", chooseAbout);
    m_script.WaitFor("about box shows", [&] {
        wxTopLevelWindow* about = FindTopLevel(kAboutTitle);
        if (about != nullptr && about->IsShownOnScreen()) {
            return true;
        }
        // Keys that come before the menu has taken the keyboard are lost, and a loaded
        // machine may take its time to give it; the menu's one entry takes them again.
        if (!menuClosed && std::chrono::steady_clock::now() - keysSent > std::chrono::seconds(3)) {
            chooseAbout();
        }
        return false;
    });
    m_script.Do("press Escape", [&] { m_sim.Char(WXK_ESCAPE); });
    m_script.WaitFor("about box closed", [&] { return FindTopLevel(kAboutTitle) == nullptr; });
    m_script.Do("close the window", [&] { main->Close(); });
    RunProgram();
}

// A stored place and what should become of it; the name ends up in the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct PlaceCase {
    const char* name;
    int left, top;
    bool centred;
};

class MainWindowPlaceTest : public MainWindowGuiTest,
                            public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(MainWindowPlaceTest, ReopensWhereItWasOrCentredWhenOffTheScreens) {
    const PlaceCase& c = GetParam();
    // A size above the template's, which is the least the window takes.
    constexpr int kWidth = 1300, kHeight = 520;
    CreateProfileKey();
    // Stored as edges, not as a size: the first case gives 40, 30, 1340, 550. It has to be there
    // before RunProgram opens the window.
    ASSERT_TRUE(
        g_appProfile.SetWindowPosition("Main", c.left, c.top, c.left + kWidth, c.top + kHeight));
    m_script.WaitFor("main window shows",
                     [&] { return MainWindow() != nullptr && MainWindow()->IsShownOnScreen(); });
    m_script.Do("check its rectangle", [&] {
        wxRect expected(c.left, c.top, kWidth, kHeight);
        if (c.centred) {
            const wxSize screen = wxGetDisplaySize();
            // On a screen of 1920 by 1080 this is (960 - 650, 540 - 260) = (310, 280); the stored
            // size is expected to hold in either case.
            expected.SetPosition(wxPoint(screen.x / 2 - kWidth / 2, screen.y / 2 - kHeight / 2));
        }
        EXPECT_EQ(MainWindow()->GetRect(), expected);
    });
    m_script.Do("close", [&] { MainWindow()->Close(); });
    RunProgram();
}

// One coordinate off the screens is enough to centre the window on both axes: with left at 5000,
// the usable top of 30 is given up too.
INSTANTIATE_TEST_SUITE_P(Cases, MainWindowPlaceTest,
                         ::testing::Values(PlaceCase{"on_screen", 40, 30, false},
                                           PlaceCase{"left_off_the_screens", 5000, 30, true},
                                           PlaceCase{"top_off_the_screens", 40, 5000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
