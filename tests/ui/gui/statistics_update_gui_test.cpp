// The statistics window and the update dialog as an operator meets them: an interface
// client logged in to the test server on 127.0.0.1 from 127.0.0.2, its audio on a
// private PulseAudio server echoed back by the server, its statistics window fed once a
// second and closed with its button; and an offered update downloaded with the progress
// bar moving to its end, a signed installer started and the program asked to end; an
// installer that cannot be verified reported in a message box while the program goes
// on; a download the server stalls cancelled at once.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/device_registry.h"
#include "link/client.h"
#include "platform/registry/store.h"
#include "platform/win32/time.h"
#include "tests/link/signing_keyring.h"
#include "tests/server/test_server.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_checks.h"
#include "tests/ui/gui/gui_script.h"
#include "tests/ui/gui/interface_server.h"
#include "ui/dialogs/statistics_dlg.h"
#include "ui/dialogs/update_dlg.h"

namespace nubrix::test {
namespace {

constexpr char kStatisticsTitle[] = "Tessaly Nubrix Statistics - Studio";
constexpr char kUpdateTitle[] = "Nubrix Update";
constexpr std::int16_t kClientId = 7;
constexpr std::uint32_t kBlockBytes = kUpdateBlockBytes;
using Component = UpdateComponent;

// The windows the main window would make for the client, and its quit.
class CWindows : public IClientWindowFactory {
public:
    std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow() override {
        return ::CreateStatisticsWindow(nullptr);
    }
    std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(int) override {
        return nullptr;
    }
    bool RunUpdateDialog(CServerConnectionHandler& connection) override {
        return ::RunUpdateDialog(connection);
    }
    void PostQuit(int exitCode) override { quits.push_back(exitCode); }

    std::vector<int> quits;
};

class StatisticsUpdateGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("Studio");
        ASSERT_TRUE(g_appProfile.Create());
        g_appProfile.SetServerIPAddress(TestServer::kAddress);
        g_appProfile.SetDataIpPort(m_server.Port());
        g_appProfile.SetClientIPAddress("127.0.0.2");
        CDeviceRegistry subkey(0);
        ASSERT_TRUE(subkey.Create());
        ASSERT_TRUE(subkey.SetUserNameAndPassword("desk", "pw"));
        subkey.SetAudioInputDevice(1, "NullMic");
        subkey.SetAudioOutputDevice(1, "Null Speakers");
        g_updateDeclined = false;
    }
    void TearDown() override {
        m_server.JoinScript();
        EXPECT_TRUE(m_server.Failures().empty()) << m_server.Failures().front();
        g_appProfile.Close();
        registry::ResetStoreLocation();
        g_updateDeclined = false;
        if (m_oldTmp) {
            setenv("TMPDIR", m_oldTmp->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // Download folders go below this test's own folder.
    void UseOwnTemporaryFolder() {
        if (const char* old = std::getenv("TMPDIR")) {
            m_oldTmp = old;
        }
        std::filesystem::create_directories(m_dir.File("tmp"));
        setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
    }

    void MakeClient() {
        m_client = std::make_unique<CClient>(DefaultClientDevices());
        m_client->Initialize(0);
        m_client->SetWindowFactory(&m_windows);
    }
    // Runs the script's steps in this thread's event loop.
    void RunScript() {
        m_script.Begin();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!m_script.Finished() && !m_script.Failed() &&
               std::chrono::steady_clock::now() < deadline) {
            wxTheApp->Yield(true);
            wxMilliSleep(1);
        }
        EXPECT_TRUE(m_script.Finished());
    }
    bool ServeCompatibility(bool offerUpdate) {
        return nubrix::test::ServeCompatibility(m_server, offerUpdate);
    }
    bool ServeLogin() { return m_server.Expect(1000, nullptr, kStepWaitMs) && ServeLoginAnswers(); }
    bool ServeLoginAnswers() {
        return nubrix::test::ServeLoginAnswers(m_server, m_audio, kClientId, "Desk Talk",
                                               "Desk Listen");
    }
    // Sends the client's audio back to it, as a conference of one would, until it has
    // closed the connection.
    void EchoAudio() {
        const auto limit = std::chrono::steady_clock::now() + kSessionLimit;
        while (std::chrono::steady_clock::now() < limit && !m_server.ClientClosed()) {
            Datagram datagram;
            if (m_audio.Receive(&datagram, 100) && datagram.data.size() > 2) {
                m_audio.Reply(datagram.data);
            }
        }
    }
    bool ServeDownload(const std::vector<Component>& components, std::uint8_t ask,
                       std::uint16_t holdAfter, const std::function<bool()>& release,
                       const std::function<bool(int)>& pace = {}) {
        return ServeUpdateDownload(m_server, components, ask, holdAfter, release, pace);
    }
    void StartPulse() {
        m_daemon = std::make_unique<PulseDaemon>();
        ASSERT_TRUE(m_daemon->IsRunning()) << m_daemon->Log();
        ASSERT_GE(m_daemon->AddNullSink("gui_speakers", "Null Speakers"), 0) << m_daemon->Log();
        // Silence at the source's own pace: the capture runs from the start.
        ASSERT_GE(
            m_daemon->LoadModule("module-null-source",
                                 "source_name=gui_mic rate=8000 channels=1 description=NullMic"),
            0)
            << m_daemon->Log();
    }
    void Click(wxWindow* window) {
        m_sim.MouseMove(ScreenCentre(window));
        m_sim.MouseClick();
    }

    TempDir m_dir;
    std::unique_ptr<PulseDaemon> m_daemon;
    TestServer m_server;
    TestAudioSocket m_audio;
    CWindows m_windows;
    std::unique_ptr<CClient> m_client;
    CGuiScript m_script;
    wxUIActionSimulator m_sim;
    std::optional<std::string> m_oldTmp;
};

// The temporary folder holds no download folder (other programs may keep files there).
bool HoldsNoDownload(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("HGT_Update_", 0) == 0) {
            return false;
        }
    }
    return true;
}

// The windows fill their edits; the operator cannot type in them.
void ExpectReadOnlyEdits(CTemplateDialog* dialog, const DialogTemplate& dialogTemplate,
                         int ownLayout = IDC_STATIC) {
    for (const DialogControl& control : dialogTemplate.controls) {
        if (control.kind == ControlKind::kEdit && control.id != IDC_STATIC &&
            control.id != ownLayout) {
            auto* edit = dynamic_cast<wxTextCtrl*>(dialog->GetControl(control.id));
            ASSERT_NE(edit, nullptr) << control.id;
            EXPECT_TRUE(edit->HasFlag(wxTE_READONLY)) << control.id;
        }
    }
}

// The file box is where the template puts it, framed on all four edges, and its one
// line of text sits in its middle, not at its top.
void ExpectFramedFileBox(CUpdateDialog* dialog) {
    const wxRect box = dialog->FileBox();
    EXPECT_EQ(box, ToWx(dialog->DialogUnits().ToPixels({67, 15, 209, 13})));
    const wxRect text = dialog->GetControl(IDC_UPDATE_FILE)->GetRect();
    EXPECT_TRUE(box.Contains(text))
        << text.x << "," << text.y << " " << text.width << "x" << text.height;
    EXPECT_LT(text.height, box.height);
    EXPECT_LE(std::abs((text.y - box.y) - (box.GetBottom() - text.GetBottom())), 1);
    // Each edge's middle differs from the dialog's background just outside it.
    dialog->Update();
    const wxSize size = dialog->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxClientDC source(dialog);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
    }
    const wxImage image = bitmap.ConvertToImage();
    const auto colour = [&](int x, int y) {
        return std::array<unsigned char, 3>{image.GetRed(x, y), image.GetGreen(x, y),
                                            image.GetBlue(x, y)};
    };
    const int midX = box.x + box.width / 2;
    const int midY = box.y + box.height / 2;
    const struct {
        const char* edge;
        wxPoint on;
        wxPoint outside;
    } edges[] = {
        {"top", {midX, box.GetTop()}, {midX, box.GetTop() - 2}},
        {"bottom", {midX, box.GetBottom()}, {midX, box.GetBottom() + 2}},
        {"left", {box.GetLeft(), midY}, {box.GetLeft() - 2, midY}},
        {"right", {box.GetRight(), midY}, {box.GetRight() + 2, midY}},
    };
    for (const auto& e : edges) {
        EXPECT_NE(colour(e.on.x, e.on.y), colour(e.outside.x, e.outside.y)) << e.edge;
    }
}

double Number(CStatisticsDlg* dialog, int id) {
    return std::atof(dialog->FieldText(id).c_str());
}

TEST_F(StatisticsUpdateGuiTest, StatisticsOfALoggedInInterfaceShowItsRates) {
    StartPulse();
    if (HasFatalFailure()) {
        return;
    }
    m_server.RunScript([this](TestServer& server) {
        if (server.Accept(kStepWaitMs) && ServeCompatibility(false) && ServeLogin()) {
            EchoAudio();
        }
        server.Close();
    });
    MakeClient();

    // The main window's 1000 ms statistics timer.
    wxTimer feed;
    feed.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { m_client->UpdateStatisticsWindow(); });
    CStatisticsDlg* window = nullptr;
    bool connected = false;
    m_script.Do("log in", [&] { connected = m_client->Connect(); });
    m_script.Do("open the statistics", [&] {
        ASSERT_TRUE(connected) << m_client->GetStatus();
        m_client->ShowStatisticsWindow();
        feed.Start(1000);
    });
    m_script.WaitFor("statistics window shows", [&] {
        window = dynamic_cast<CStatisticsDlg*>(FindTopLevel(kStatisticsTitle));
        return window != nullptr && window->IsShownOnScreen() && HasPaintedSinceWatched(window);
    });
    m_script.Do("matches template 607", [&] {
        ExpectLaidOutAsTemplate(window, kStatisticsTemplate);
        ExpectReadOnlyEdits(window, kStatisticsTemplate);
        EXPECT_EQ(window->FieldText(IDC_STATS_DEVICE_NAME), "Desk Talk");
        EXPECT_EQ(window->GetIcons().GetIconCount(), 2u);
    });
    // The first second only takes the counters; the next shows what flowed in between.
    m_script.WaitFor("rates both ways", [&] {
        return Number(window, IDC_STATS_SEND_BEFORE_RESAMPLING) > 0 &&
               Number(window, IDC_STATS_SEND_AFTER_ENCODING) > 0 &&
               Number(window, IDC_STATS_RECEIVE_BEFORE_DECODING) > 0 &&
               Number(window, IDC_STATS_RECEIVE_AFTER_RESAMPLING) > 0;
    });
    m_script.Do("loss fields written", [&] {
        EXPECT_EQ(window->FieldText(IDC_STATS_RECEIVE_LOSS_LOGIN), "0.0");
        EXPECT_EQ(window->FieldText(IDC_STATS_SEND_LOSS_SECOND), "0.0");
        // PCM at 8000 Hz: 16 kB a second before encoding, 128 kbit/s give or take a
        // frame of the second's edges.
        EXPECT_NEAR(Number(window, IDC_STATS_SEND_BEFORE_RESAMPLING), 128.0, 16.0);
    });
    m_script.WaitFor("statistics screenshot",
                     [&] { return SaveScreenshot(window, "statistics_window.png"); });
    m_script.Do("click Close", [&] { Click(window->GetControl(IDOK)); });
    m_script.WaitFor("hidden, then let go of by the client",
                     [&] { return !m_client->IsStatisticsWindowOpen(); });
    m_script.Do("log out", [&] {
        feed.Stop();
        EXPECT_EQ(FindTopLevel(kStatisticsTitle), nullptr);
        m_client->Disconnect();
    });
    RunScript();
    feed.Stop();
    m_client.reset();
}

// Escape hides the window as its button does; the client's End hides it too, and the
// client's hold destroys it.
TEST_F(StatisticsUpdateGuiTest, EscapeHidesTheStatisticsWindow) {
    std::unique_ptr<IClientStatisticsWindow> held = ::CreateStatisticsWindow(nullptr);
    CStatisticsDlg* window = nullptr;
    m_script.Do("show", [&] { held->Show(); });
    m_script.WaitFor("shows", [&] {
        window = dynamic_cast<CStatisticsDlg*>(FindTopLevel(kStatisticsTitle));
        return window != nullptr && window->IsShownOnScreen() && held->IsVisible();
    });
    m_script.Do("press Escape", [&] {
        m_sim.MouseMove(ScreenCentre(window->GetControl(IDOK)));
        window->GetControl(IDOK)->SetFocus();
        m_sim.Char(WXK_ESCAPE);
    });
    m_script.WaitFor("hidden", [&] { return !held->IsVisible(); });
    m_script.Do("shown again and ended", [&] {
        held->Show();
        EXPECT_TRUE(held->IsVisible());
        held->End();
        EXPECT_FALSE(held->IsVisible());
        held.reset();
    });
    m_script.WaitFor("destroyed", [&] { return FindTopLevel(kStatisticsTitle) == nullptr; });
    RunScript();
}

TEST_F(StatisticsUpdateGuiTest, OfferedUpdateDownloadsAndTheSignedInstallerEndsTheProgram) {
    if (!SigningKeyring::GpgAvailable()) {
        GTEST_SKIP() << "gpg and gpgv (package gnupg) are needed";
    }
    SigningKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    g_appProfile.WriteString("UpdateKeyring", keyring.KeyringPath());
    UseOwnTemporaryFolder();

    // An installer of nine blocks that leaves a mark when it runs.
    const std::string mark = m_dir.File("installed");
    const std::string installer = "#!/bin/sh\n: > \"" + mark + "\"\nexit 0\n#" +
                                  std::string(8 * kBlockBytes + 100, 'x') + "\n";
    const std::string script = m_dir.File("setup.sh");
    WriteFileBytes(script, installer);
    ASSERT_TRUE(keyring.Sign(script));
    const std::vector<Component> components = {{"setup.sh", installer, 1},
                                               {"setup.sh.sig", ReadFileBytes(script + ".sig"), 0}};

    std::atomic<bool> screenshotTaken{false};
    // The blocks come as fast as the client asks; the bar's steps are seen when each of
    // the first ones waits until the window has shown the one before.
    std::atomic<int> barSeen{0};
    m_server.RunScript([&](TestServer& server) {
        if (server.Accept(kStepWaitMs) && ServeCompatibility(true)) {
            ServeDownload(
                components, 0, 4, [&] { return screenshotTaken.load(); },
                [&](int sent) { return sent > 4 || barSeen.load() >= sent; });
        }
        server.Close();
    });
    MakeClient();

    CUpdateDialog* dialog = nullptr;
    std::vector<int> positions;
    int range = 0;
    int closedAt = -1;
    bool returned = false;
    bool connected = true;
    const auto watchBar = [&] {
        CUpdateDialog* shown = dynamic_cast<CUpdateDialog*>(FindTopLevel(kUpdateTitle));
        if (shown != nullptr && shown != dialog) {
            // Where the bar stood when the dialog went away.
            shown->Bind(wxEVT_SHOW, [&closedAt, shown](wxShowEvent& event) {
                if (!event.IsShown()) {
                    closedAt = shown->ProgressBar()->GetValue();
                }
                event.Skip();
            });
        }
        dialog = shown;
        if (dialog != nullptr) {
            range = dialog->ProgressBar()->GetRange();
            const int value = dialog->ProgressBar()->GetValue();
            if (positions.empty() || positions.back() != value) {
                positions.push_back(value);
            }
            if (dialog->IsShownOnScreen()) {
                barSeen = value;
            }
        }
    };
    m_script.Do("connect", [&] {
        connected = m_client->Connect();
        returned = true;
    });
    m_script.WaitFor("update dialog shows, five blocks in", [&] {
        watchBar();
        return dialog != nullptr && dialog->IsShownOnScreen() && HasPaintedSinceWatched(dialog) &&
               dialog->ProgressBar()->GetValue() >= 5;
    });
    m_script.Do("matches template 622", [&] {
        ExpectLaidOutAsTemplate(dialog, kUpdateTemplate, IDC_UPDATE_FILE);
        ExpectReadOnlyEdits(dialog, kUpdateTemplate, IDC_UPDATE_FILE);
        auto* label = dynamic_cast<wxStaticText*>(dialog->GetControl(IDC_UPDATE_FILE));
        EXPECT_EQ(label->GetLabel().utf8_string(),
                  "setup.sh (" + std::to_string(installer.size() / 1024) + " kB)");
        EXPECT_TRUE(label->HasFlag(wxBORDER_SUNKEN));
        ExpectFramedFileBox(dialog);
    });
    m_script.WaitFor("update screenshot",
                     [&] { return SaveScreenshot(dialog, "update_dialog.png"); });
    m_script.Do("let the rest come", [&] { screenshotTaken = true; });
    m_script.WaitFor("the dialog ends and the client returns", [&] {
        watchBar();
        return returned;
    });
    RunScript();

    EXPECT_FALSE(connected);
    EXPECT_EQ(m_windows.quits, std::vector<int>{0});
    // Eight blocks and a bit, and the signature: nine in the range. The bar went up step
    // by step and stood at its end when the dialog closed.
    EXPECT_EQ(range,
              static_cast<int>((installer.size() + components[1].data.size()) / kBlockBytes + 1));
    ASSERT_GE(positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GE(positions.back(), 5);
    EXPECT_EQ(closedAt, range);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(mark); },
                          std::chrono::milliseconds(kStepWaitMs)));
    m_client->GetServerConnection().CloseAndWait();
    m_client.reset();
}

// The operator agrees to an optional update and then cancels it: the update part is
// told, the download stops at its next block and the login goes on.
TEST_F(StatisticsUpdateGuiTest, CancelledDownloadGoesOnToTheLogin) {
    UseOwnTemporaryFolder();
    StartPulse();
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<Component> components = {{"data.bin", std::string(5 * kBlockBytes, 'd'), 0}};
    std::atomic<bool> cancelled{false};
    m_server.RunScript([&](TestServer& server) {
        if (server.Accept(kStepWaitMs) && ServeCompatibility(true) &&
            ServeDownload(components, 1, 0, [&] { return cancelled.load(); }) &&
            ServeLoginAnswers()) {
            EchoAudio();
        }
        server.Close();
    });
    MakeClient();

    wxDialog* question = nullptr;
    CUpdateDialog* dialog = nullptr;
    bool returned = false;
    bool connected = false;
    m_script.Do("connect", [&] {
        connected = m_client->Connect();
        returned = true;
    });
    m_script.WaitFor("the question shows", [&] {
        question = dynamic_cast<wxDialog*>(FindTopLevel(kUpdateQuestionCaption));
        return question != nullptr && question->IsShownOnScreen() &&
               HasPaintedSinceWatched(question);
    });
    m_script.WaitFor("question screenshot",
                     [&] { return SaveScreenshot(question, "update_question.png"); });
    m_script.Do("answer Yes", [&] { Click(question->FindWindow(wxID_YES)); });
    m_script.WaitFor("the first block is in", [&] {
        dialog = dynamic_cast<CUpdateDialog*>(FindTopLevel(kUpdateTitle));
        return dialog != nullptr && dialog->IsShownOnScreen() &&
               dialog->ProgressBar()->GetValue() == 1;
    });
    m_script.Do("click Cancel", [&] {
        // The next block goes out once the dialog has told the update part and gone: the
        // login that follows holds this thread until it is in.
        dialog->Bind(wxEVT_SHOW, [&cancelled](wxShowEvent& event) {
            if (!event.IsShown()) {
                cancelled = true;
            }
            event.Skip();
        });
        Click(dialog->GetControl(IDCANCEL));
    });
    m_script.WaitFor("the login ends", [&] { return returned; });
    m_script.Do("log out", [&] {
        EXPECT_TRUE(connected) << m_client->GetStatus();
        EXPECT_TRUE(m_windows.quits.empty());
        EXPECT_FALSE(g_updateDeclined);
        m_client->Disconnect();
    });
    RunScript();
}

// No, once: this and every later optional offer goes on to the login without a download,
// the later ones without asking.
TEST_F(StatisticsUpdateGuiTest, NoDeclinesEveryLaterOffer) {
    StartPulse();
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<Component> components = {{"data.bin", "x", 0}};
    std::atomic<int> logins{0};
    m_server.RunScript([&](TestServer& server) {
        for (int session = 0; session < 2; ++session) {
            if (server.Accept(kStepWaitMs) && ServeCompatibility(true) &&
                ServeDownload(components, 1, 0, [] { return true; }) && ServeLoginAnswers()) {
                ++logins;
                EchoAudio();
            }
            server.Close();
        }
    });
    MakeClient();

    wxDialog* question = nullptr;
    int questions = 0;
    bool returned = false;
    std::vector<bool> connected;
    const auto connect = [&] {
        returned = false;
        connected.push_back(m_client->Connect());
        returned = true;
    };
    m_script.Do("connect", connect);
    m_script.WaitFor("the question shows", [&] {
        question = dynamic_cast<wxDialog*>(FindTopLevel(kUpdateQuestionCaption));
        return question != nullptr && question->IsShownOnScreen();
    });
    m_script.Do("answer No", [&] {
        ++questions;
        Click(question->FindWindow(wxID_NO));
    });
    m_script.WaitFor("the login ends", [&] { return returned; });
    m_script.Do("log out and in again", [&] {
        EXPECT_TRUE(g_updateDeclined);
        m_client->Disconnect();
        connect();
    });
    // The next steps run inside the dialog's own loop while the dialog is up.
    m_script.WaitFor("the second login ends", [&] { return returned; });
    m_script.Do("logged in without a question", [&] {
        EXPECT_EQ(FindTopLevel(kUpdateQuestionCaption), nullptr);
        m_client->Disconnect();
    });
    RunScript();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(connected, (std::vector<bool>{true, true}));
    EXPECT_EQ(logins.load(), 2);
    EXPECT_TRUE(m_windows.quits.empty());
}

// Without a keyring no installer can be verified: the operator is told so in a message
// box, the downloaded files go, the program does not end and the login follows; the
// offer is not taken up again in this run.
TEST_F(StatisticsUpdateGuiTest, UnverifiableInstallerIsReportedAndTheLoginGoesOn) {
    UseOwnTemporaryFolder();
    StartPulse();
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<Component> components = {
        {"setup.sh", "#!/bin/sh\n" + std::string(2 * kBlockBytes, '#') + "\n", 1},
        {"setup.sh.sig", "not a signature", 0}};
    m_server.RunScript([&](TestServer& server) {
        if (server.Accept(kStepWaitMs) && ServeCompatibility(true) &&
            ServeDownload(components, 0, 1000, [] { return true; }) && ServeLoginAnswers()) {
            EchoAudio();
        }
        server.Close();
    });
    MakeClient();

    DebugOutputCapture capture;
    wxDialog* message = nullptr;
    bool returned = false;
    bool connected = false;
    m_script.Do("connect", [&] {
        connected = m_client->Connect();
        returned = true;
    });
    m_script.WaitFor("the message box shows", [&] {
        message = dynamic_cast<wxDialog*>(FindTopLevel(kUpdateQuestionCaption));
        return message != nullptr && message->IsShownOnScreen() && HasPaintedSinceWatched(message);
    });
    m_script.Do("it says why", [&] {
        EXPECT_TRUE(capture.Contains("LaunchUpdateInstaller: no UpdateKeyring in the profile"))
            << ::testing::PrintToString(capture.Texts());
        EXPECT_EQ(m_client->GetServerConnection().GetFailureText(),
                  "The update was downloaded but not installed: no keyring to check its "
                  "signature is set up (UpdateKeyring in the profile).");
        // The files are gone before the operator reads why.
        EXPECT_TRUE(HoldsNoDownload(m_dir.File("tmp")));
    });
    m_script.WaitFor("message screenshot",
                     [&] { return SaveScreenshot(message, "update_not_installed.png"); });
    m_script.Do("click OK", [&] { Click(message->FindWindow(wxID_OK)); });
    m_script.WaitFor("the login ends", [&] { return returned; });
    m_script.Do("logged in, still running", [&] {
        EXPECT_TRUE(connected) << m_client->GetStatus();
        EXPECT_EQ(FindTopLevel(kUpdateTitle), nullptr);
        EXPECT_TRUE(m_windows.quits.empty());
        EXPECT_TRUE(g_updateDeclined);
        m_client->Disconnect();
    });
    RunScript();
    EXPECT_TRUE(HoldsNoDownload(m_dir.File("tmp")));
}

// A server that answers three blocks and then only keeps the connection alive: Cancel
// ends the dialog without another block, and the login wait that follows ends after
// its time limit (on the driven clock) with the connection closed and a trace.
TEST_F(StatisticsUpdateGuiTest, CancelEndsAStalledDownloadAndTheLoginWaitEnds) {
    UseOwnTemporaryFolder();
    nubrix::win32::DriveTickCount(0x100000);
    const std::string data(10 * kBlockBytes, 'd');
    std::atomic<int> blocksSent{0};
    std::atomic<bool> loginAsked{false};
    m_server.RunScript([&](TestServer& server) {
        if (!server.Accept(kStepWaitMs) || !ServeCompatibility(true)) {
            return;
        }
        // The connection's own time-out is far beyond the login wait; the client has
        // taken it before it reads the offer that follows.
        server.SetAutoKeepAlive(true, 60000);
        server.SendKeepAlive(60000);
        Frame frame;
        while (!server.ClientClosed() && server.NextFrame(&frame, kStepWaitMs)) {
            if (frame.id == 3) {
                server.Send(4, PayloadBuilder()
                                   .U32(0x40000000u)
                                   .U32(static_cast<std::uint32_t>(data.size()))
                                   .U16(1)
                                   .U8(0)
                                   .Get());
            } else if (frame.id == 5) {
                server.Send(6, PayloadBuilder()
                                   .U16(0)
                                   .Utf16Field("data.bin", 202)
                                   .U32(static_cast<std::uint32_t>(data.size()))
                                   .U8(0)
                                   .Get());
            } else if (frame.id == 7 && blocksSent < 3) {
                const std::uint16_t block = Le16At(frame.payload, 6);
                server.Send(8,
                            PayloadBuilder()
                                .U16(block)
                                .U16(static_cast<std::uint16_t>(kBlockBytes))
                                .Bytes(data.substr(block * std::size_t{kBlockBytes}, kBlockBytes))
                                .Get());
                ++blocksSent;
            } else if (frame.id == 1000) {
                loginAsked = true;
                break;
            }
        }
        // Nothing but keep-alives from now on, while the clock moves on a second at a
        // time: slowly enough that the keep-alives keep the connection's own time-out
        // from running out, so only the login wait can end it.
        EXPECT_TRUE(server.StepUntilClientClose([] { nubrix::win32::AdvanceTickCount(1000); }, 40,
                                                kStepWaitMs));
        server.Close();
    });
    MakeClient();

    DebugOutputCapture capture;
    CUpdateDialog* dialog = nullptr;
    bool returned = false;
    bool connected = true;
    m_script.Do("connect", [&] {
        connected = m_client->Connect();
        returned = true;
    });
    m_script.WaitFor("three blocks in, then nothing", [&] {
        dialog = dynamic_cast<CUpdateDialog*>(FindTopLevel(kUpdateTitle));
        return dialog != nullptr && dialog->IsShownOnScreen() &&
               dialog->ProgressBar()->GetValue() == 3 && HasPaintedSinceWatched(dialog);
    });
    m_script.Do("the file box is framed", [&] { ExpectFramedFileBox(dialog); });
    m_script.WaitFor("stalled screenshot",
                     [&] { return SaveScreenshot(dialog, "update_stalled.png"); });
    m_script.Do("click Cancel", [&] { Click(dialog->GetControl(IDCANCEL)); });
    m_script.WaitFor("the login ends", [&] { return returned; });
    RunScript();
    EXPECT_EQ(blocksSent.load(), 3);
    EXPECT_TRUE(loginAsked.load());
    EXPECT_FALSE(connected);
    EXPECT_EQ(FindTopLevel(kUpdateTitle), nullptr);
    EXPECT_TRUE(capture.Contains("ERROR: No login within 27000 ms: closing the connection"))
        << ::testing::PrintToString(capture.Texts());
    EXPECT_TRUE(HoldsNoDownload(m_dir.File("tmp")));
    EXPECT_TRUE(m_windows.quits.empty());
    EXPECT_FALSE(m_client->GetServerConnection().IsConnected());
    nubrix::win32::ReleaseTickCount();
    m_client.reset();
}

}  // namespace
}  // namespace nubrix::test
