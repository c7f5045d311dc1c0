// The program as an operator starts it ("nubrix /profile Test") against servers of the
// tests' own on 127.0.0.1, the client on 127.0.0.2, its audio on a private PulseAudio
// server, with what the tests look at and click in its main window.
#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_script.h"

class CNubrixDlg;

namespace nubrix::test {

class MainWindowGuiFixture : public ::testing::Test {
protected:
    static constexpr const char* kMicrophone = "NullMic";
    static constexpr const char* kSpeakers = "Null Speakers";

    // The profile names the server's address and port; the PulseAudio server has the
    // microphone (silence at its own pace) and the speakers.
    void SetUpProgram(std::uint16_t serverPort);
    void TearDown() override;
    // An interface that logs in by itself, on the microphone and the speakers.
    static void StoreInterface(int index, const std::string& name);
    // Runs the program with the script's steps inside its window's loop; returns once
    // the window has ended.
    void RunProgram();

    CNubrixDlg* Main();
    wxDialog* Question();
    wxListCtrl* List();
    std::string Text(int row, int column);
    bool RowConnected(int row);
    void Click(wxWindow* window);
    void ClickRow(int row);
    // The question's modal loop runs inside the close; the script goes on inside it.
    void AskToClose();
    void WaitForQuestion(const std::string& name);

    TempDir m_dir;
    std::unique_ptr<PulseDaemon> m_daemon;
    CGuiScript m_script;
    wxUIActionSimulator m_sim;
    CNubrixDlg* m_main = nullptr;
};

}  // namespace nubrix::test
