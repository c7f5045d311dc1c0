// Drives windows under Xvfb as a user would, from inside whatever modal loop is running:
// a list of steps run one after another from a timer, each either an action (done once)
// or a wait for a condition with a deadline. A step that opens a modal window does not
// stop the script: the next tick is armed before each step runs, and fires inside the
// new window's loop.
#pragma once

#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nubrix::test {

class CGuiScript : public wxTimer {
public:
    // Generous: the machine may be loaded with every core busy.
    static constexpr std::chrono::seconds kStepDeadline{60};

    void Do(std::string name, std::function<void()> action);
    void WaitFor(std::string name, std::function<bool()> condition);
    // Starts at the next turn of the running event loop.
    void Begin();
    bool Finished() const { return m_next == m_steps.size() && !m_bFailed; }
    bool Failed() const { return m_bFailed; }

private:
    struct Step {
        std::string name;
        bool isAction;
        std::function<void()> action;
        std::function<bool()> condition;
    };
    void Notify() override;
    void Abandon();

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    std::chrono::steady_clock::time_point m_stepStarted;
    bool m_bFailed = false;
};

// Runs this thread's event loop until the condition holds; false at the step deadline.
// For a test that drives windows outside any modal loop.
bool PumpUntil(const std::function<bool()>& condition);

// The shown top-level window with this title; null when there is none.
wxTopLevelWindow* FindTopLevel(const std::string& title);
// Ends every modal dialog and closes every other top-level window.
void CloseAllWindows();

// From now on notes when the window paints, and asks it to; true once it has painted
// since the first call for it. A screenshot taken before that may show what lay beneath.
bool HasPaintedSinceWatched(wxWindow* window);

// Writes the window as it is on the screen to <build dir>/artifacts/<name>. False, and
// nothing written, while the window shows no content yet (a single colour).
bool SaveScreenshot(wxWindow* window, const std::string& name);
std::string ArtifactPath(const std::string& name);

// Centre of a window in screen coordinates.
wxPoint ScreenCentre(wxWindow* window);

}  // namespace nubrix::test
