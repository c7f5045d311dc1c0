// The program as an operator starts it ("nubrix /profile Test"), with two interfaces that
// log in by themselves to the test server on 127.0.0.1 from 127.0.0.2, their audio on a
// private PulseAudio server and their logic outputs on the fake DAQ runtime; then clicked
// through a logout and login, a GPO toggle, a delete and the close question.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "platform/registry/store.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/server/test_server.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_script.h"
#include "tests/ui/gui/gui_test_app.h"
#include "ui/client_adapter.h"
#include "ui/main_window_template.h"
#include "ui/nubrix_dlg.h"

namespace nubrix::test {
namespace {

constexpr char kMainTitle[] = "Tessaly Nubrix - Test";
constexpr char kQuestionTitle[] = "TESSALY Nubrix";
// Far beyond what a loaded machine needs for one step of a login.
constexpr int kStepWaitMs = 60000;
// How long a connection may stay up in this test.
constexpr auto kSessionLimit = std::chrono::minutes(10);
constexpr std::uint16_t kCompatibilityRequest = 1;
constexpr std::uint16_t kCompatibilityResponse = 2;
constexpr std::uint16_t kLoginRequest = 1000;
constexpr std::uint32_t kTrustedServerId = 0x58EB009Cu;
constexpr std::uint32_t kServerVersion = (3u << 28) | (3u << 24) | (1u << 20) | (7u << 8);
// The module's output bit 0 in slot 0.
constexpr std::int32_t kModuleOutput1 = 0;

std::string SystemRecord(std::uint16_t audioPort) {
    std::string out(400, '\0');
    out[0] = static_cast<char>(audioPort);
    out[1] = static_cast<char>(audioPort >> 8);
    return out;
}

// PCM at 8000 Hz, one 20 ms frame per packet.
std::string ClientRecord() {
    std::string out(50, '\0');
    out[1] = 4;  // speaker dim step
    out[2] = static_cast<char>(8000 & 0xFF);
    out[3] = static_cast<char>(8000 >> 8);
    out[8] = 6;  // resequencer depth
    out[13] = 1;
    out[20] = 40;  // jitter buffer, ms
    return out;
}

// One interface's server: the test server takes one client at a time, so each interface
// logs in to one of its own. Its script serves logins one after another and watches the
// audio socket for each session's audio stop.
class CInterfaceServer {
public:
    CInterfaceServer(std::int16_t clientId, std::string talkName, std::string listenName)
        : m_clientId(clientId), m_talk(std::move(talkName)), m_listen(std::move(listenName)) {}
    ~CInterfaceServer() { m_server.JoinScript(); }

    std::uint16_t Port() const { return m_server.Port(); }
    // Serves up to logins sessions; afterAccept runs once the first client is in.
    void Start(int logins, std::function<void()> afterAccept = nullptr) {
        m_server.RunScript([this, logins, afterAccept](TestServer&) {
            for (int n = 0; n < logins; ++n) {
                if (!m_server.Accept(kStepWaitMs)) {
                    return;
                }
                if (n == 0 && afterAccept) {
                    afterAccept();
                }
                if (!ServeLogin()) {
                    m_server.Close();
                    return;
                }
                ++m_logins;
                WatchSession();
                m_server.Close();
                // What the ended session sent stays queued; the next one starts afresh.
                Frame left;
                while (m_server.NextFrame(&left, 0)) {
                }
            }
        });
    }
    int Logins() const { return m_logins.load(); }
    int AudioStops() const { return m_audioStops.load(); }
    // Sessions whose last datagram was the audio stop.
    int EndedWithStop() const { return m_endedWithStop.load(); }
    int Closes() const { return m_closes.load(); }
    std::vector<std::string> Failures() const { return m_server.Failures(); }

private:
    bool ServeLogin() {
        m_server.SetAutoKeepAlive(true);
        if (!m_server.Expect(kCompatibilityRequest, nullptr, kStepWaitMs)) {
            return false;
        }
        m_server.Send(kCompatibilityResponse,
                      PayloadBuilder().U32(kTrustedServerId).U32(kServerVersion).U8(1).U8(0).Get());
        if (!m_server.Expect(kLoginRequest, nullptr, kStepWaitMs)) {
            return false;
        }
        m_server.Send(2005, SystemRecord(m_audio.Port()));
        m_server.Send(1001, PayloadBuilder()
                                .U32(kServerVersion)
                                .I16(m_clientId)
                                .U16(0)
                                .Utf16Field(m_talk, 42)
                                .Utf16Field(m_listen, 42)
                                .Get());
        m_server.Send(2006, ClientRecord());
        m_server.Send(2004, std::string(550, '\0'));
        m_server.Send(1002);
        std::int16_t clientId = 0;
        return m_audio.ExpectAudioTest(&clientId, kStepWaitMs) && clientId == m_clientId &&
               m_audio.Reply();
    }
    // Drains the audio (so the socket never overflows) and counts its audio stops until
    // the client has closed the connection. A stream may also pause with a stop of its
    // own; a logout's stop is the session's last datagram.
    void WatchSession() {
        const auto limit = std::chrono::steady_clock::now() + kSessionLimit;
        bool closed = false;
        bool lastWasStop = false;
        int quietAfterClose = 0;
        while (std::chrono::steady_clock::now() < limit && quietAfterClose < 20) {
            Datagram datagram;
            const bool received = m_audio.Receive(&datagram, 100);
            if (received) {
                lastWasStop = datagram.data.size() == 2 &&
                              Le16At(datagram.data, 0) == static_cast<std::uint16_t>(m_clientId);
                m_audioStops += lastWasStop ? 1 : 0;
            }
            closed = closed || m_server.ClientClosed();
            quietAfterClose += closed && !received ? 1 : 0;
        }
        m_endedWithStop += closed && lastWasStop ? 1 : 0;
        m_closes += closed ? 1 : 0;
    }

    TestServer m_server;
    TestAudioSocket m_audio;
    std::int16_t m_clientId;
    std::string m_talk;
    std::string m_listen;
    std::atomic<int> m_logins{0};
    std::atomic<int> m_audioStops{0};
    std::atomic<int> m_endedWithStop{0};
    std::atomic<int> m_closes{0};
};

wxColour DarkGreen() {
    return wxColour(0x00, 0x64, 0x00);
}

bool ShowsText(wxWindow* window, const std::string& text) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child);
            (label != nullptr && label->GetLabel().utf8_string() == text) ||
            ShowsText(child, text)) {
            return true;
        }
    }
    return false;
}

class NubrixDlgLoginGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_daq.State(), nullptr);
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("Test");
        ASSERT_TRUE(g_appProfile.Create());
        g_appProfile.SetServerIPAddress(TestServer::kAddress);
        g_appProfile.SetDataIpPort(m_desk.Port());
        g_appProfile.SetClientIPAddress("127.0.0.2");
        g_appProfile.SetGpioDevice(0, "USB-4761,BID#0");
        m_logicIo = std::make_unique<CLogicIo>();
        m_logicIo->Configure();

        m_daemon = std::make_unique<PulseDaemon>();
        ASSERT_TRUE(m_daemon->IsRunning()) << m_daemon->Log();
        ASSERT_GE(m_daemon->AddNullSink("gui_speakers", "Null Speakers"), 0) << m_daemon->Log();
        // Silence at the source's own pace: the capture runs from the start.
        ASSERT_GE(
            m_daemon->LoadModule("module-null-source",
                                 "source_name=gui_mic rate=8000 channels=1 description=NullMic"),
            0)
            << m_daemon->Log();

        StoreInterface(0, "desk", kNoLogicSelection);
        StoreInterface(1, "studio", kModuleOutput1);
        CClientDevices devices = DefaultClientDevices();
        devices.logicIo = m_logicIo.get();
        GuiTestApp().UseClientDevices(&devices);
    }
    void TearDown() override {
        GuiTestApp().UseClientDevices(nullptr);
        g_appProfile.Close();
        registry::ResetStoreLocation();
    }
    static void StoreInterface(int index, const std::string& name, std::int32_t output) {
        CDeviceRegistry subkey(index);
        ASSERT_TRUE(subkey.Create());
        ASSERT_TRUE(subkey.SetUserNameAndPassword(name, "pw"));
        subkey.SetAutomaticLogin(true);
        subkey.SetAudioInputDevice(1, "NullMic");
        subkey.SetAudioOutputDevice(1, "Null Speakers");
        subkey.SetLogicOutput(0, output);
    }

    CNubrixDlg* Main() { return dynamic_cast<CNubrixDlg*>(nubrix::test::FindTopLevel(kMainTitle)); }
    wxDialog* Question() {
        return dynamic_cast<wxDialog*>(nubrix::test::FindTopLevel(kQuestionTitle));
    }
    wxListCtrl* List() { return m_main->List(); }
    const CAudioGraph* StudioGraph() {
        auto* adapter = dynamic_cast<CClientAdapter*>(m_main->Logic().Client(1));
        return adapter != nullptr ? adapter->Client().GetAudioGraph() : nullptr;
    }
    std::string Text(int row, int column) { return List()->GetItemText(row, column).utf8_string(); }
    bool RowConnected(int row) {
        return List()->GetItemCount() > row && Text(row, kColumnStatus) == "Connected" &&
               List()->GetItemTextColour(row) == DarkGreen();
    }
    void Click(wxWindow* window) {
        m_sim.MouseMove(ScreenCentre(window));
        m_sim.MouseClick();
    }
    void ClickRow(int row) {
        wxRect rect;
        ASSERT_TRUE(List()->GetItemRect(row, rect));
        m_sim.MouseMove(List()->ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2)));
        m_sim.MouseClick();
    }
    // The question's modal loop runs inside the close; the script goes on inside it.
    void AskToClose() { m_main->Close(); }
    void WaitForQuestion(const std::string& name) {
        m_script.WaitFor(name, [&] {
            return Question() != nullptr && Question()->IsShownOnScreen() &&
                   HasPaintedSinceWatched(Question());
        });
    }

    CFakeDaqLibrary m_daq;
    TempDir m_dir;
    std::unique_ptr<CLogicIo> m_logicIo;
    std::unique_ptr<PulseDaemon> m_daemon;
    CInterfaceServer m_desk{7, "Desk Talk", "Desk Listen"};
    CInterfaceServer m_studio{8, "Studio Talk", "Studio Listen"};
    CGuiScript m_script;
    wxUIActionSimulator m_sim;
    CNubrixDlg* m_main = nullptr;
};

TEST_F(NubrixDlgLoginGuiTest, TwoInterfacesLogInByThemselvesAndFollowTheOperatorsClicks) {
    // Desk logs in first (the lower index); studio's login then goes to its own server.
    m_desk.Start(1, [this] { CDeviceRegistry(-1).SetDataIpPort(m_studio.Port()); });
    m_studio.Start(2);

    m_script.WaitFor("main window shows", [&] {
        m_main = Main();
        return m_main != nullptr && m_main->IsShownOnScreen();
    });
    m_script.WaitFor("both connected by themselves",
                     [&] { return RowConnected(0) && RowConnected(1); });
    m_script.Do("rows show the server's names", [&] {
        EXPECT_EQ(Text(0, kColumnLoginName), "desk");
        EXPECT_EQ(Text(0, kColumnTalkListenName), "Desk Talk / Desk Listen");
        EXPECT_EQ(Text(1, kColumnLoginName), "studio");
        EXPECT_EQ(Text(1, kColumnTalkListenName), "Studio Talk / Studio Listen");
        EXPECT_EQ(Text(1, kColumnGpo1), "Off");
    });
    m_script.WaitFor("screenshot", [&] {
        return HasPaintedSinceWatched(m_main) &&
               SaveScreenshot(m_main, "main_window_connected.png");
    });

    m_script.Do("close the window", [&] { AskToClose(); });
    WaitForQuestion("close question shows");
    m_script.Do("answer No", [&] {
        EXPECT_TRUE(ShowsText(
            Question(), "One or more devices are still connected.  As you sure you want to quit?"));
        Click(Question()->FindWindow(wxID_NO));
    });
    m_script.WaitFor("question gone", [&] { return Question() == nullptr; });
    m_script.Do("both still connected", [&] {
        EXPECT_EQ(Main(), m_main);
        EXPECT_TRUE(RowConnected(0));
        EXPECT_TRUE(RowConnected(1));
        EXPECT_EQ(m_desk.Closes() + m_studio.Closes(), 0);
    });

    m_script.Do("select studio", [&] { ClickRow(1); });
    m_script.WaitFor("studio selected", [&] { return m_main->Logic().SelectedInterface() == 1; });
    m_script.Do("its buttons", [&] {
        EXPECT_TRUE(m_main->GetControl(IDC_STATISTICS)->IsEnabled());
        EXPECT_TRUE(m_main->GetControl(IDC_TOGGLE_GPO)->IsEnabled());
        EXPECT_FALSE(m_main->GetControl(IDC_SIMULATE_GPI)->IsEnabled());
        EXPECT_TRUE(
            dynamic_cast<wxCheckBox*>(m_main->GetControl(IDC_LOGIN_AUTOMATICALLY))->GetValue());
        // Off, so that only the clicks log it in again.
        Click(m_main->GetControl(IDC_LOGIN_AUTOMATICALLY));
    });
    m_script.WaitFor("automatic login off in the profile", [&] {
        bool automatic = true;
        CDeviceRegistry(1).GetAutomaticLogin(&automatic);
        return !automatic;
    });
    m_script.Do("log studio out", [&] { Click(m_main->GetControl(IDC_LOGIN_LOGOUT)); });
    m_script.WaitFor("studio logged out", [&] {
        return m_studio.Closes() == 1 && Text(1, kColumnStatus) == "Ready to Connect" &&
               List()->GetItemTextColour(1) == *wxBLACK;
    });
    m_script.Do("its audio stopped; log it in again", [&] {
        EXPECT_EQ(m_studio.EndedWithStop(), 1);
        EXPECT_FALSE(m_main->GetControl(IDC_STATISTICS)->IsEnabled());
        Click(m_main->GetControl(IDC_LOGIN_LOGOUT));
    });
    m_script.WaitFor("studio connected again",
                     [&] { return m_studio.Logins() == 2 && RowConnected(1); });

    // The client asks for its audio restart from its connection thread; the restart
    // stops the old stream and builds a new graph.
    const CAudioGraph* graphBefore = nullptr;
    int stopsBefore = 0;
    m_script.Do("restart studio's audio from another thread", [&] {
        graphBefore = StudioGraph();
        stopsBefore = m_studio.AudioStops();
        std::thread([this] { m_main->PostCommand(ID_RESTART_AUDIO, 1); }).join();
    });
    m_script.WaitFor("studio's audio restarted on its connection", [&] {
        return m_studio.AudioStops() > stopsBefore && StudioGraph() != nullptr &&
               StudioGraph() != graphBefore;
    });
    m_script.Do("toggle its GPO", [&] {
        EXPECT_TRUE(RowConnected(1));
        EXPECT_EQ(m_studio.Closes(), 1);
        m_daq.State()->writes.clear();
        Click(m_main->GetControl(IDC_TOGGLE_GPO));
    });
    m_script.WaitFor("the module's output is on and the row says so", [&] {
        const auto& writes = m_daq.State()->writes;
        return !writes.empty() && (writes.back() & 0x01) != 0 && Text(1, kColumnGpo1) == "On";
    });

    m_script.Do("delete studio", [&] { Click(m_main->GetControl(IDC_DELETE)); });
    WaitForQuestion("delete question shows");
    m_script.Do("answer Yes", [&] { Click(Question()->FindWindow(wxID_YES)); });
    m_script.WaitFor("studio gone, logged out",
                     [&] { return List()->GetItemCount() == 1 && m_studio.Closes() == 2; });
    m_script.Do("desk stays", [&] {
        EXPECT_EQ(m_studio.EndedWithStop(), 2);
        EXPECT_EQ(Text(0, kColumnLoginName), "desk");
        EXPECT_TRUE(RowConnected(0));
        EXPECT_FALSE(CDeviceRegistry(1).Open());
    });

    m_script.Do("close again", [&] { AskToClose(); });
    WaitForQuestion("close question again");
    m_script.Do("answer Yes", [&] { Click(Question()->FindWindow(wxID_YES)); });
    m_script.Begin();
    GuiTestApp().InitInstance({m_dir.File("nubrix"), "/profile", "Test"});
    EXPECT_TRUE(m_script.Finished());
    EXPECT_EQ(Main(), nullptr);

    // Closing logged desk out: its audio stop, then the end of its connection.
    EXPECT_TRUE(WaitUntil([&] { return m_desk.Closes() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(m_desk.EndedWithStop(), 1);
    EXPECT_EQ(m_desk.Logins(), 1);
    EXPECT_TRUE(m_desk.Failures().empty()) << m_desk.Failures().front();
    EXPECT_TRUE(m_studio.Failures().empty()) << m_studio.Failures().front();
}

}  // namespace
}  // namespace nubrix::test
