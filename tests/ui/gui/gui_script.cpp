#include "tests/ui/gui/gui_script.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace nubrix::test {

namespace {
constexpr int kTickMs = 20;
}

void CGuiScript::Do(std::string name, std::function<void()> action) {
    m_steps.push_back(Step{std::move(name), true, std::move(action), nullptr});
}

void CGuiScript::WaitFor(std::string name, std::function<bool()> condition) {
    m_steps.push_back(Step{std::move(name), false, nullptr, std::move(condition)});
}

void CGuiScript::Begin() {
    m_next = 0;
    m_bFailed = false;
    m_stepStarted = std::chrono::steady_clock::now();
    StartOnce(kTickMs);
}

void CGuiScript::Notify() {
    if (m_bFailed) {
        Abandon();
        return;
    }
    // Nothing is armed after the last step, so the timer stays quiet.
    if (m_next == m_steps.size()) {
        return;
    }
    // Armed first: the step may run a modal loop of its own.
    StartOnce(kTickMs);
    Step& step = m_steps[m_next];
    if (step.isAction) {
        // Advanced before the action runs: a tick inside the action's modal loop would otherwise
        // start the same action again.
        ++m_next;
        m_stepStarted = std::chrono::steady_clock::now();
        step.action();
        return;
    }
    if (step.condition()) {
        ++m_next;
        m_stepStarted = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - m_stepStarted > kStepDeadline) {
        ADD_FAILURE() << "GUI step timed out: " << step.name;
        // The tick armed above finds this flag and starts closing the windows.
        m_bFailed = true;
    }
}

void CGuiScript::Abandon() {
    CloseAllWindows();
    // Ending a modal dialog only asks its loop to return, and closed windows are destroyed later,
    // so closing is repeated each tick until the list is empty.
    if (!wxTopLevelWindows.IsEmpty()) {
        StartOnce(kTickMs);
    }
}

bool PumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + CGuiScript::kStepDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    return true;
}

wxTopLevelWindow* FindTopLevel(const std::string& title) {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        if (top != nullptr && top->IsShown() && top->GetTitle().utf8_string() == title) {
            return top;
        }
    }
    return nullptr;
}

void CloseAllWindows() {
    // A copy, because closing a window can change the global list during the loop.
    const std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : windows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window);
            dialog != nullptr && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
        } else {
            // Forced, so a close handler cannot veto it.
            window->Close(true);
        }
    }
}

bool HasPaintedSinceWatched(wxWindow* window) {
    static std::map<wxWindow*, bool> painted;
    const auto found = painted.find(window);
    if (found != painted.end()) {
        return found->second;
    }
    // The first call only starts the watch and returns false, so callers have to ask again, as a
    // wait step does.
    painted[window] = false;
    window->Bind(wxEVT_PAINT, [window](wxPaintEvent& event) {
        painted[window] = true;
        // Passes the event on, so the window's own painting still happens.
        event.Skip();
    });
    window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
        // A later window may get the same address and must not inherit this one's answer.
        painted.erase(window);
        event.Skip();
    });
    window->Refresh();
    return false;
}

std::string ArtifactPath(const std::string& name) {
    const char* buildDir = std::getenv("NUBRIX_TEST_BINARY_DIR");
    const std::string folder = std::string(buildDir != nullptr ? buildDir : ".") + "/artifacts";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

bool SaveScreenshot(wxWindow* window, const std::string& name) {
    window->Update();
    // The window's own area: a window manager's frame around it is not the window's.
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxWindowDC source(window);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
    }
    const wxImage image = bitmap.ConvertToImage();
    std::set<unsigned long> colours;
    const unsigned char* rgb = image.GetData();
    for (int i = 0; i < image.GetWidth() * image.GetHeight() && colours.size() < 3; ++i) {
        colours.insert((rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2]);
    }
    if (colours.size() < 3) {
        return false;
    }
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    return image.SaveFile(ArtifactPath(name), wxBITMAP_TYPE_PNG);
}

wxPoint ScreenCentre(wxWindow* window) {
    const wxRect rect = window->GetScreenRect();
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

}  // namespace nubrix::test
