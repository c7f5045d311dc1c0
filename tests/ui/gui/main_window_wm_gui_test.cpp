// The main window on a desktop with a window manager (openbox): it reopens where the
// profile says, and keeps where the operator moved it.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <optional>
#include <ostream>

#include "config/device_registry.h"
#include "platform/registry/store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_script.h"
#include "tests/ui/gui/window_manager.h"
#include "ui/nubrix_app.h"
#include "ui/window/template_dialog.h"

namespace nubrix::test {

void PrintTo(const ScreenRect& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

namespace {

constexpr char kMainTitle[] = "Tessaly Nubrix - Studio";

class MainWindowManagedGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_manager.IsRunning()) << m_manager.Log();
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("Studio");
        ASSERT_TRUE(g_appProfile.Create());
        ASSERT_TRUE(g_appProfile.SetServerIPAddress("127.0.0.1"));
    }
    void TearDown() override {
        g_appProfile.Close();
        registry::ResetStoreLocation();
    }
    void RunProgram() {
        m_script.Begin();
        wxGetApp().InitInstance({m_dir.File("nubrix"), "/profile", "Studio"});
        EXPECT_TRUE(m_script.Finished());
    }
    static CTemplateDialog* MainWindow() {
        return dynamic_cast<CTemplateDialog*>(FindTopLevel(kMainTitle));
    }
    static ScreenRect Stored() {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        g_appProfile.GetWindowPosition("Main", &left, &top, &right, &bottom);
        return ScreenRect{left, top, right - left, bottom - top};
    }

    CWindowManager m_manager;
    TempDir m_dir;
    CGuiScript m_script;
    wxUIActionSimulator m_sim;
};

TEST_F(MainWindowManagedGuiTest, OpensWhereItWasAndKeepsWhereTheOperatorMovedIt) {
    // A size above the template's, which is the least the window takes.
    const ScreenRect stored{300, 200, 1300, 520};
    ASSERT_TRUE(g_appProfile.SetWindowPosition("Main", stored.x, stored.y, stored.x + stored.width,
                                               stored.y + stored.height));
    std::optional<ScreenRect> frame;
    m_script.WaitFor("main window shows in its frame", [&] {
        frame = CWindowManager::FrameOf(kMainTitle);
        return MainWindow() != nullptr && MainWindow()->IsShownOnScreen() && frame &&
               HasPaintedSinceWatched(MainWindow());
    });
    // A manager may place a new window first and only then let it move.
    m_script.WaitFor("it is where the profile says", [&] {
        frame = CWindowManager::FrameOf(kMainTitle);
        return frame == stored;
    });
    m_script.WaitFor("screenshot",
                     [&] { return SaveScreenshot(MainWindow(), "main_window_managed.png"); });
    // The title bar, between the frame's top edge and the window's content.
    wxPoint grab;
    m_script.Do("drag it by its title bar", [&] {
        const wxRect content = MainWindow()->GetScreenRect();
        const wxPoint client = MainWindow()->ClientToScreen(wxPoint(0, 0));
        grab = wxPoint(content.x + content.width / 2, (frame->y + client.y) / 2);
        m_sim.MouseMove(grab);
        m_sim.MouseDown();
        m_sim.MouseMove(grab + wxPoint(50, 30));
        m_sim.MouseMove(grab + wxPoint(100, 60));
        m_sim.MouseUp();
    });
    // The move reaches the program as an event of its own, after the screen shows it.
    m_script.WaitFor("it moved, and the window has heard of it", [&] {
        frame = CWindowManager::FrameOf(kMainTitle);
        return frame && frame->x == stored.x + 100 && frame->y == stored.y + 60 &&
               MainWindow()->GetPosition() == wxPoint(frame->x, frame->y);
    });
    ScreenRect closedAt;
    m_script.Do("close it", [&] {
        closedAt = *frame;
        MainWindow()->Close();
    });
    RunProgram();

    EXPECT_EQ(FindTopLevel(kMainTitle), nullptr);
    EXPECT_EQ(Stored(), closedAt);
}

}  // namespace
}  // namespace nubrix::test
