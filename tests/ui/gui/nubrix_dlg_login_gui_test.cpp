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

#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/support/pulse_daemon.h"
#include "tests/ui/gui/gui_test_app.h"
#include "tests/ui/gui/interface_server.h"
#include "tests/ui/gui/main_window_fixture.h"
#include "ui/client_adapter.h"
#include "ui/main_window_template.h"
#include "ui/nubrix_dlg.h"

namespace nubrix::test {
namespace {

// The module's output bit 0 in slot 0.
constexpr std::int32_t kModuleOutput1 = 0;

// True when a static text at any depth below the window has exactly this label; the window itself
// is not compared.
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

// Adds two login servers and a fake output module to the shared fixture. Desk is interface 0 and
// studio interface 1, and as their names sort the same way, row numbers and interface indexes
// agree in this test until studio is deleted.
class NubrixDlgLoginGuiTest : public MainWindowGuiFixture {
protected:
    void SetUp() override {
        ASSERT_NE(m_daq.State(), nullptr);
        SetUpProgram(m_desk.Port());
        // A fatal failure inside a called function ends only that function, so it has to be
        // checked before going on.
        if (HasFatalFailure()) {
            return;
        }
        // The device is put in the profile before Configure is called on the logic object.
        g_appProfile.SetGpioDevice(0, "USB-4761,BID#0");
        m_logicIo = std::make_unique<CLogicIo>();
        m_logicIo->Configure();
        StoreInterface(0, "desk");
        StoreInterface(1, "studio");
        // Desk gets no output and studio gets bit 0, so a change of that bit can be put down to
        // studio's toggle alone.
        CDeviceRegistry(0).SetLogicOutput(0, kNoLogicSelection);
        CDeviceRegistry(1).SetLogicOutput(0, kModuleOutput1);
        CClientDevices devices = DefaultClientDevices();
        // Only the logic part of the default devices is replaced. It is a plain pointer: m_logicIo
        // keeps ownership and must live as long as clients use it.
        devices.logicIo = m_logicIo.get();
        GuiTestApp().UseClientDevices(&devices);
    }
    // Null when interface 1 has no client of this kind. The pointer is not owned and serves only
    // to tell one graph from another.
    const CAudioGraph* StudioGraph() {
        auto* adapter = dynamic_cast<CClientAdapter*>(m_main->Logic().Client(1));
        return adapter != nullptr ? adapter->Client().GetAudioGraph() : nullptr;
    }

    // Members are destroyed in reverse order, so the fake library outlives the logic object
    // declared after it.
    CFakeDaqLibrary m_daq;
    std::unique_ptr<CLogicIo> m_logicIo;
    CInterfaceServer m_desk{7, "Desk Talk", "Desk Listen"};
    CInterfaceServer m_studio{8, "Studio Talk", "Studio Listen"};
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
    // stops the old stream and starts a new one.
    int stopsBefore = 0;
    int streamsBefore = 0;
    m_script.Do("restart studio's audio from another thread", [&] {
        stopsBefore = m_studio.AudioStops();
        streamsBefore = m_studio.AudioStreams();
        std::thread([this] { m_main->PostCommand(ID_RESTART_AUDIO, 1); }).join();
    });
    m_script.WaitFor("studio's audio restarted on its connection", [&] {
        return m_studio.AudioStops() > stopsBefore && m_studio.AudioStreams() > streamsBefore &&
               StudioGraph() != nullptr;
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
    RunProgram();

    // Closing logged desk out: its audio stop, then the end of its connection.
    EXPECT_TRUE(WaitUntil([&] { return m_desk.Closes() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(m_desk.EndedWithStop(), 1);
    EXPECT_EQ(m_desk.Logins(), 1);
    EXPECT_TRUE(m_desk.Failures().empty()) << m_desk.Failures().front();
    EXPECT_TRUE(m_studio.Failures().empty()) << m_studio.Failures().front();
}

// The server floods a logged-in interface with client records while the window's thread
// is busy: the restarts they ask for collapse into one, which starts the audio with the
// last record's settings (two frames a packet instead of one).
TEST_F(NubrixDlgLoginGuiTest, AFloodOfClientRecordsRestartsTheAudioOnceWithTheLastSettings) {
    constexpr int kRecords = 400;
    constexpr std::int16_t kDeskClientId = 7;
    constexpr std::size_t kFramesPerPacketAt = 13;
    std::atomic<std::size_t> audioSize{0};
    std::atomic<bool> markerRan{false};
    std::atomic<int> audioAfterMarker{0};
    m_desk.WatchDatagrams([&](const Datagram& datagram) {
        if (datagram.data.size() > 2) {
            audioSize = datagram.data.size();
            audioAfterMarker += markerRan ? 1 : 0;
        }
    });
    m_desk.Start(1, [this] { CDeviceRegistry(-1).SetDataIpPort(m_studio.Port()); });
    m_studio.Start(1);

    m_script.WaitFor("both connected by themselves", [&] {
        m_main = Main();
        return m_main != nullptr && m_main->IsShownOnScreen() && RowConnected(0) &&
               RowConnected(1) && audioSize != 0;
    });
    int streamsBefore = 0;
    std::size_t sizeBefore = 0;
    m_script.Do("flood desk with client records while the window is busy", [&] {
        streamsBefore = m_desk.AudioStreams();
        sizeBefore = audioSize;
        std::string record = PcmClientRecord();
        for (int n = 0; n < kRecords; ++n) {
            record[kFramesPerPacketAt] = n + 1 < kRecords ? 1 : 2;
            ASSERT_TRUE(m_desk.Send(2006, record));
        }
        // Holds the window's thread until the connection thread has stored the last.
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::uint8_t frames = 0;
                g_configurationData.GetClientFramesPerPacket(kDeskClientId, &frames);
                return frames == 2;
            },
            std::chrono::milliseconds(kStepWaitMs)));
    });
    // Queued behind every restart posted until now.
    m_script.Do("queue a marker", [&] { m_main->CallAfter([&] { markerRan = true; }); });
    // Audio sent after the marker comes after every restart's stop.
    m_script.WaitFor("the audio runs with the last record's settings",
                     [&] { return markerRan && audioAfterMarker >= 2 && audioSize > sizeBefore; });
    m_script.Do("it restarted once", [&] {
        // A restart ends the stream with one audio stop or two, then starts a new one.
        const int restarts = m_desk.AudioStreams() - streamsBefore;
        EXPECT_GE(restarts, 1);
        // One, or two when the window ran the first before the last record asked.
        EXPECT_LE(restarts, 2);
        EXPECT_TRUE(RowConnected(0));
    });
    m_script.Do("close", [&] { AskToClose(); });
    WaitForQuestion("close question shows");
    m_script.Do("answer Yes", [&] { Click(Question()->FindWindow(wxID_YES)); });
    RunProgram();
    EXPECT_TRUE(m_desk.Failures().empty()) << m_desk.Failures().front();
}

}  // namespace
}  // namespace nubrix::test
