// The interface's windows reached from the program's main window: Edit opens the
// configuration window of a logged-in interface, a new input chosen there moves its
// audio to that device once the window closes (the server hears the new device's tone
// where it heard silence), and Statistics shows the stream's rates; and a signed update
// the server offers at the login ends the program.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/window.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/device_registry.h"
#include "tests/link/signing_keyring.h"
#include "tests/server/wire.h"
#include "tests/ui/gui/gui_checks.h"
#include "tests/ui/gui/gui_test_app.h"
#include "tests/ui/gui/interface_server.h"
#include "tests/ui/gui/main_window_fixture.h"
#include "ui/dialogs/configuration_dlg.h"
#include "ui/dialogs/configuration_template.h"
#include "ui/dialogs/statistics_dlg.h"
#include "ui/dialogs/statistics_logic.h"
#include "ui/dialogs/update_dlg.h"
#include "ui/main_window_template.h"
#include "ui/nubrix_dlg.h"

namespace nubrix::test {
namespace {

constexpr char kConfigurationTitle[] = "Tessaly Device Configuration";
constexpr char kUpdateTitle[] = "Nubrix Update";
constexpr char kStatisticsTitle[] = "Tessaly Nubrix Statistics - Test";
constexpr char kToneMic[] = "Tone Mic";
constexpr int kToneRate = 8000;
constexpr std::int16_t kClientId = 7;
// Client id, CRC, reserved, then the first sub-frame's length and packet id.
constexpr std::size_t kFirstPayloadOffset = 12;

// A second microphone that plays a tone, for as long as the test runs; the pipe
// source drops what comes while nothing records from it.
class CToneMicrophone {
public:
    bool Start(PulseDaemon& daemon) {
        std::string fifo;
        if (daemon.AddPipeSource("gui_tone", kToneMic, kToneRate, 1, &fifo) < 0) {
            return false;
        }
        m_writer = std::make_unique<FifoWriter>(fifo, 1);
        if (!m_writer->IsOpen()) {
            return false;
        }
        m_thread = std::thread([this] {
            double phase = 0.0;
            std::vector<float> samples(kToneRate / 10);
            while (!m_stop.load()) {
                for (float& sample : samples) {
                    sample = static_cast<float>(0.5 * std::sin(phase));
                    phase += 2.0 * std::numbers::pi * 440.0 / kToneRate;
                }
                m_writer->Write(samples);
                // At the source's own pace: it reads what comes as fast as it comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        return true;
    }
    ~CToneMicrophone() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::unique_ptr<FifoWriter> m_writer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class MainWindowDevicesGuiTest : public MainWindowGuiFixture {
protected:
    void SetUp() override {
        SetUpProgram(m_desk.Port());
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(m_tone.Start(*m_daemon)) << m_daemon->Log();
        StoreInterface(0, "desk");
        // Audio datagrams of the interface, silent or not, and where the stops fall.
        m_desk.WatchDatagrams([this](const Datagram& datagram) {
            if (datagram.data.size() <= kFirstPayloadOffset ||
                Le16At(datagram.data, 0) != static_cast<std::uint16_t>(kClientId)) {
                return;
            }
            const bool sounds =
                std::any_of(datagram.data.begin() + kFirstPayloadOffset, datagram.data.end(),
                            [](char byte) { return byte != 0; });
            ++(sounds ? m_sounding : m_silent);
        });
    }
    void TearDown() override {
        EXPECT_TRUE(m_desk.Failures().empty()) << m_desk.Failures().front();
        MainWindowGuiFixture::TearDown();
    }
    // Opens the list and walks to the entry, as the operator does with the keys.
    void ChooseWithKeys(const std::string& step, int id, const std::string& entry) {
        m_script.Do(step + ": open the list", [this, id] {
            m_list = m_configuration->GetControl(id);
            Click(m_list);
        });
        // The open popup holds the keyboard, outside every window of ours.
        m_script.WaitFor(step + ": the popup opens",
                         [] { return wxWindow::FindFocus() == nullptr; });
        m_script.Do(step + ": walk to it", [this, entry] {
            auto* choice = static_cast<wxChoice*>(m_list);
            const int from = choice->GetSelection();
            const int to = choice->FindString(wxString::FromUTF8(entry));
            ASSERT_NE(to, wxNOT_FOUND);
            for (int i = from; i < to; ++i) {
                m_sim.Char(WXK_DOWN);
            }
            for (int i = to; i < from; ++i) {
                m_sim.Char(WXK_UP);
            }
            m_sim.Char(WXK_RETURN);
        });
        m_script.WaitFor(step + ": chosen",
                         [this, entry] { return SelectedText(m_list) == entry; });
    }

    CInterfaceServer m_desk{kClientId, "Desk Talk", "Desk Listen"};
    CToneMicrophone m_tone;
    std::atomic<int> m_silent{0};
    std::atomic<int> m_sounding{0};
    CConfigurationDlg* m_configuration = nullptr;
    wxWindow* m_list = nullptr;
};

TEST_F(MainWindowDevicesGuiTest, EditMovesALoggedInInterfacesAudioToTheChosenInput) {
    m_desk.Start(1);
    int stopsBefore = 0;
    m_script.WaitFor("main window shows", [&] {
        m_main = Main();
        return m_main != nullptr && m_main->IsShownOnScreen();
    });
    m_script.WaitFor("connected, its silence reaching the server",
                     [&] { return RowConnected(0) && m_silent.load() >= 10; });
    m_script.Do("click Edit", [&] {
        EXPECT_EQ(m_sounding.load(), 0);
        EXPECT_EQ(m_main->Logic().SelectedInterface(), 0) << "the only interface is selected";
        Click(m_main->GetControl(IDC_EDIT));
    });
    m_script.WaitFor("its configuration window shows", [&] {
        m_configuration = dynamic_cast<CConfigurationDlg*>(FindTopLevel(kConfigurationTitle));
        return m_configuration != nullptr && m_configuration->IsShownOnScreen() &&
               HasPaintedSinceWatched(m_configuration);
    });
    m_script.Do("it shows the interface's devices", [&] {
        wxWindow* input = m_configuration->GetControl(IDC_INPUT_DEVICE);
        EXPECT_TRUE(Contains(Strings(input), kToneMic));
        EXPECT_TRUE(Contains(Strings(input), kMicrophone));
        EXPECT_EQ(SelectedText(input), kMicrophone);
        EXPECT_EQ(SelectedText(m_configuration->GetControl(IDC_OUTPUT_DEVICE)), kSpeakers);
        stopsBefore = m_desk.AudioStops();
    });
    m_script.WaitFor("screenshot", [&] {
        return SaveScreenshot(m_configuration, "configuration_window_from_edit.png");
    });
    ChooseWithKeys("choose the tone", IDC_INPUT_DEVICE, kToneMic);
    m_script.Do("stored; click Apply", [&] {
        std::string stored;
        ULONG capacity = 200;
        CDeviceRegistry(0).GetAudioInputDevice(1, &stored, &capacity);
        EXPECT_EQ(stored, kToneMic);
        // Nothing restarts while the window is open.
        EXPECT_EQ(m_desk.AudioStops(), stopsBefore);
        Click(m_configuration->GetControl(IDC_APPLY));
    });
    m_script.WaitFor("the window goes and the audio restarts on the tone", [&] {
        return FindTopLevel(kConfigurationTitle) == nullptr && m_desk.AudioStops() > stopsBefore &&
               m_sounding.load() >= 10;
    });
    m_script.Do("still logged in; click Statistics", [&] {
        EXPECT_TRUE(RowConnected(0));
        EXPECT_EQ(m_desk.Logins(), 1);
        EXPECT_EQ(m_desk.Closes(), 0);
        Click(m_main->GetControl(IDC_STATISTICS));
    });
    // The window's once-a-second feed: the first takes the counters, the next shows the
    // rate of what left in between.
    CStatisticsDlg* statistics = nullptr;
    m_script.WaitFor("its statistics show the stream", [&] {
        statistics = dynamic_cast<CStatisticsDlg*>(FindTopLevel(kStatisticsTitle));
        return statistics != nullptr && statistics->IsShownOnScreen() &&
               std::atof(statistics->FieldText(IDC_STATS_SEND_BEFORE_RESAMPLING).c_str()) > 0;
    });
    m_script.Do("close them", [&] { Click(statistics->GetControl(IDOK)); });
    m_script.WaitFor("statistics gone", [&] { return FindTopLevel(kStatisticsTitle) == nullptr; });
    m_script.Do("close the program", [&] { AskToClose(); });
    WaitForQuestion("close question");
    m_script.Do("answer Yes", [&] { Click(Question()->FindWindow(wxID_YES)); });
    RunProgram();
    EXPECT_TRUE(WaitUntil([&] { return m_desk.Closes() == 1; }, std::chrono::seconds(60)));
}

class MainWindowUpdateGuiTest : public MainWindowGuiFixture {
protected:
    void SetUp() override {
        SetUpProgram(m_server.Port());
        if (HasFatalFailure()) {
            return;
        }
        StoreInterface(0, "desk");
        g_updateDeclined = false;
        // Downloads go below the test's own folder.
        if (const char* old = std::getenv("TMPDIR")) {
            m_oldTmp = old;
        }
        std::filesystem::create_directories(m_dir.File("tmp"));
        setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
    }
    void TearDown() override {
        m_server.JoinScript();
        EXPECT_TRUE(m_server.Failures().empty()) << m_server.Failures().front();
        if (m_oldTmp) {
            setenv("TMPDIR", m_oldTmp->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        g_updateDeclined = false;
        MainWindowGuiFixture::TearDown();
    }

    TestServer m_server;
    std::optional<std::string> m_oldTmp;
};

TEST_F(MainWindowUpdateGuiTest, SignedUpdateOfferedAtTheLoginEndsTheProgram) {
    if (!SigningKeyring::GpgAvailable()) {
        GTEST_SKIP() << "gpg and gpgv (package gnupg) are needed";
    }
    SigningKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    g_appProfile.WriteString("UpdateKeyring", keyring.KeyringPath());
    // An installer of three blocks that leaves a mark when it runs.
    const std::string mark = m_dir.File("installed");
    const std::string installer = "#!/bin/sh\n: > \"" + mark + "\"\nexit 0\n#" +
                                  std::string(2 * kUpdateBlockBytes + 100, 'x') + "\n";
    const std::string script = m_dir.File("setup.sh");
    WriteFileBytes(script, installer);
    ASSERT_TRUE(keyring.Sign(script));
    const std::vector<UpdateComponent> components = {
        {"setup.sh", installer, 1}, {"setup.sh.sig", ReadFileBytes(script + ".sig"), 0}};

    std::atomic<bool> seen{false};
    m_server.RunScript([&](TestServer& server) {
        if (server.Accept(kStepWaitMs) && ServeCompatibility(server, true)) {
            // A mandatory update: no question; the second block waits for the dialog.
            ServeUpdateDownload(server, components, 0, 0, [&] { return seen.load(); });
        }
        server.WaitForClientClose(kStepWaitMs);
        server.Close();
    });

    CUpdateDialog* dialog = nullptr;
    m_script.WaitFor("main window shows", [&] {
        m_main = Main();
        return m_main != nullptr && m_main->IsShownOnScreen();
    });
    m_script.WaitFor("the update dialog shows over it, a block in", [&] {
        dialog = dynamic_cast<CUpdateDialog*>(FindTopLevel(kUpdateTitle));
        return dialog != nullptr && dialog->IsShownOnScreen() &&
               dialog->ProgressBar()->GetValue() >= 1;
    });
    m_script.Do("let the rest come", [&] {
        EXPECT_TRUE(m_main->IsShown());
        seen = true;
    });
    // The program ends by itself; should it not, this step fails at its deadline and
    // the script closes the windows.
    m_script.WaitFor("the program ends", [] { return false; });
    m_script.Begin();
    GuiTestApp().InitInstance({m_dir.File("nubrix"), "/profile", "Test"});
    EXPECT_FALSE(m_script.Failed());
    EXPECT_EQ(Main(), nullptr);
    EXPECT_EQ(FindTopLevel(kUpdateTitle), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(mark); },
                          std::chrono::milliseconds(kStepWaitMs)));
    EXPECT_TRUE(m_server.WaitForClientClose(kStepWaitMs));
}

}  // namespace
}  // namespace nubrix::test
