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

using Clock = std::chrono::steady_clock;
using nubrix::test::PumpUntil;

constexpr DialogControl kControls[] = {
    {IDOK, ControlKind::kPushButton, "OK", kStyleDefaultButton, {10, 10, 50, 14}},
};
constexpr DialogTemplate kTemplate{1, "Timers", 100, 40, kDialogCaption, kControls};

class CTimerDialog : public CTemplateDialog {
public:
    CTimerDialog() : CTemplateDialog(nullptr, kTemplate) {}
    std::map<int, int> m_ticks;
    std::map<int, std::vector<Clock::time_point>> m_tickTimes;
    std::vector<std::pair<int, int>> m_commands;
    std::thread::id m_commandThread;

protected:
    void OnTimer(int id) override {
        ++m_ticks[id];
        m_tickTimes[id].push_back(Clock::now());
    }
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
}

// Setting a running id again restarts it with the new period, shorter or longer. A loaded
// machine makes ticks late, never early: the shorter period is seen by ticks that come
// long before the old period could give one, the longer by no two ticks coming close
// together.
TEST(TemplateDialogGuiTest, SettingARunningIdAgainRestartsItWithTheNewPeriod) {
    constexpr int kId = 10003;
    constexpr unsigned kNeverMs = 3'600'000;
    constexpr unsigned kShortMs = 10;
    constexpr unsigned kLongMs = 500;
    CShownDialog shown;
    CTimerDialog* dialog = shown.dialog;
    std::vector<Clock::time_point>& ticks = dialog->m_tickTimes[kId];

    ASSERT_TRUE(dialog->SetTimer(kId, kNeverMs));
    ASSERT_TRUE(dialog->SetTimer(kId, kShortMs));
    EXPECT_TRUE(dialog->IsTimerRunning(kId));
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; })) << "no ticks at the shorter period";

    ticks.clear();
    const Clock::time_point setAt = Clock::now();
    ASSERT_TRUE(dialog->SetTimer(kId, kLongMs));
    EXPECT_TRUE(dialog->IsTimerRunning(kId));
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; })) << "no ticks at the longer period";
    // Half the period: room for the loop's own lateness, far above the old period.
    constexpr auto kAtLeast = std::chrono::milliseconds(kLongMs / 2);
    EXPECT_GE(ticks[0] - setAt, kAtLeast);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], kAtLeast) << "tick " << i;
    }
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
    // Joining before pumping means that all five posts are made while this thread handles no
    // events, so posting must not wait for the handler.
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return dialog->m_commands.size() == 5; }));
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(dialog->m_commands[index], std::make_pair(33007, index));
    }
    EXPECT_EQ(dialog->m_commandThread, std::this_thread::get_id());
}

}  // namespace
