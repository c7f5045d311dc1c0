#include <gtest/gtest.h>
#include <wx/app.h>

#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "tests/ui/gui/gui_script.h"
#include "ui/window/template_dialog.h"

namespace {

using nubrix::test::PumpUntil;

constexpr DialogControl kControls[] = {
    {IDOK, ControlKind::kPushButton, "OK", kStyleDefaultButton, {10, 10, 50, 14}},
};
constexpr DialogTemplate kTemplate{1, "Timers", 100, 40, kDialogCaption, kControls};

class CTimerDialog : public CTemplateDialog {
public:
    CTimerDialog() : CTemplateDialog(nullptr, kTemplate) {}
    std::map<int, int> m_ticks;
    std::vector<std::pair<int, int>> m_commands;
    std::thread::id m_commandThread;

protected:
    void OnTimer(int id) override { ++m_ticks[id]; }
    void OnCommand(int command, int parameter) override {
        m_commands.emplace_back(command, parameter);
        m_commandThread = std::this_thread::get_id();
    }
};

// A top-level window is destroyed, not deleted: the toolkit deletes it when idle.
struct CShownDialog {
    CShownDialog() : dialog(new CTimerDialog) { dialog->Show(); }
    ~CShownDialog() { dialog->Destroy(); }
    CTimerDialog* dialog;
};

TEST(TemplateDialogGuiTest, TimersTickByIdUntilKilled) {
    CShownDialog shown;
    CTimerDialog* dialog = shown.dialog;
    ASSERT_TRUE(dialog->SetTimer(10001, 10));
    ASSERT_TRUE(dialog->SetTimer(10002, 15));
    EXPECT_TRUE(dialog->IsTimerRunning(10001));
    ASSERT_TRUE(
        PumpUntil([&] { return dialog->m_ticks[10001] >= 3 && dialog->m_ticks[10002] >= 3; }));

    EXPECT_TRUE(dialog->KillTimer(10001));
    EXPECT_FALSE(dialog->KillTimer(10001));
    EXPECT_FALSE(dialog->IsTimerRunning(10001));
    const int killedAt = dialog->m_ticks[10001];
    const int otherAt = dialog->m_ticks[10002];
    ASSERT_TRUE(PumpUntil([&] { return dialog->m_ticks[10002] >= otherAt + 3; }));
    EXPECT_EQ(dialog->m_ticks[10001], killedAt);

    // Setting a running id again restarts it with the new period.
    ASSERT_TRUE(dialog->SetTimer(10002, 5));
    EXPECT_TRUE(dialog->IsTimerRunning(10002));
    EXPECT_EQ(dialog->m_ticks.count(10005), 0u);
}

// Commands posted from another thread arrive on this one, in order, with their parameter.
TEST(TemplateDialogGuiTest, CommandsPostedFromAnyThreadRunOnTheWindowsThread) {
    CShownDialog shown;
    CTimerDialog* dialog = shown.dialog;
    std::thread poster([dialog] {
        for (int index = 0; index < 5; ++index) {
            dialog->PostCommand(33007, index);
        }
    });
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return dialog->m_commands.size() == 5; }));
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(dialog->m_commands[index], std::make_pair(33007, index));
    }
    EXPECT_EQ(dialog->m_commandThread, std::this_thread::get_id());
}

}  // namespace
