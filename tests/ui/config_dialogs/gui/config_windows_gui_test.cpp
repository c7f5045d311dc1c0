// The two configuration windows on real devices, clicked as an operator would: a
// private PulseAudio server with a pipe source and a null sink, a JACK server on the
// dummy backend behind the JACK driver, the fake ASIO driver, and the fake Dialogic and
// DAQ runtimes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/device/asio_host.h"
#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "logic/telephone_interface.h"
#include "platform/asio/asio_drivers.h"
#include "platform/coreaudio/audio_backend.h"
#include "platform/dialogic/dialogic_runtime.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/fakes/dialogic/fake_dialogic.h"
#include "tests/fakes/hidraw/fake_hidraw_tree.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/support/jack_server.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/gui/gui_checks.h"
#include "tests/ui/gui/gui_script.h"
#include "ui/dialogs/combo_model.h"
#include "ui/dialogs/configuration_dlg.h"
#include "ui/dialogs/configuration_template.h"
#include "ui/dialogs/system_config_dlg.h"
#include "ui/dialogs/system_config_template.h"

namespace nubrix::test {
namespace {

// These descriptions are given to the PulseAudio devices and come back as the endpoint names in
// the lists and in the registry, so the tests compare against the same constants.
constexpr const char* kLineIn = "Nubrix Test Line In";
constexpr const char* kMonitor = "Nubrix Test Monitor";
constexpr const char* kUsb4761 = "USB-4761,BID#0";
// Refused by the scripted resolver of the system configuration test, so no real lookup takes
// place.
constexpr const char* kUnresolvable = "nowhere.example";

// Longer than the theme's transitions between a control's states.
constexpr std::chrono::seconds kStateFade{1};

class ConfigWindowsGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The servers start in the constructors of the members, before SetUp(); a failed start can
        // be reported only here, together with the server's log.
        ASSERT_TRUE(m_pulse.IsRunning()) << m_pulse.Log();
        ASSERT_TRUE(m_jack.IsRunning()) << m_jack.Log();
        ASSERT_NE(m_daq.State(), nullptr);
        std::string fifo;
        // Both calls return a module index, or -1 on failure, so 0 is a valid result. The FIFO
        // path is required by the call but not used further: no test here feeds the source.
        ASSERT_GE(m_pulse.AddPipeSource("nubrix_line_in", kLineIn, 48000, 1, &fifo), 0);
        ASSERT_GE(m_pulse.AddNullSink("nubrix_monitor", kMonitor), 0);
        coreaudio::SetAudioBackend(nullptr);  // the program's own: PulseAudio

        std::filesystem::create_directories(m_dir.File("machine"));
        std::filesystem::create_directories(m_dir.File("user"));
        // Must come before the first registry access, so that all keys below land in the temporary
        // folder. The two directories are created first.
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("");
        ASSERT_TRUE(g_appProfile.Create());
        CRegKey key;
        // Each key under SOFTWARE\ASIO names one driver and the library to load for it; the key's
        // name returns in the device lists as "JACK (ASIO)" and "Fake (ASIO)".
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\JACK"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("Path", NUBRIX_JACK_ASIO_LIBRARY), ERROR_SUCCESS);
        // JACK names client sockets by client name alone: one of this process's own.
        ASSERT_EQ(key.SetStringValue("ClientName", "nubrix-cfg-" + std::to_string(getpid())),
                  ERROR_SUCCESS);
        CRegKey fake;
        ASSERT_EQ(fake.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Fake"), ERROR_SUCCESS);
        ASSERT_EQ(fake.SetStringValue("Path", NUBRIX_FAKE_ASIO_LIBRARY), ERROR_SUCCESS);
        // The driver list is built anew only after both keys are written, so that it holds both
        // drivers.
        DeleteAsioDriverList();
        m_asio = std::make_unique<CAsioHost>();
        ASSERT_TRUE(m_asio->CreateDriverList());

        fake_dialogic::Reset();
        ASSERT_TRUE(dialogic::SetRuntimeLibraryFolder(NUBRIX_FAKE_DIALOGIC_DIR));
        // The board has to be in the fake runtime before Initialize() looks for it.
        fake_dialogic::AddVoiceBoard(fake_dialogic::BoardOfChannels({"dxxxB1C1", "dxxxB1C2"}));
        m_telephone = std::make_unique<CTelephoneInterface>();
        ASSERT_EQ(m_telephone->Initialize(), 0);

        // Slot index 0 here, so the module's lines are stored as 0 and up, with no offset. The
        // slot is stored before Configure() sets the slots up.
        ASSERT_TRUE(g_appProfile.SetGpioDevice(0, kUsb4761));
        m_logicIo = std::make_unique<CLogicIo>();
        m_logicIo->Configure();

        // Interface 0 is also the one the configuration window is created for, so these values are
        // what it opens with.
        CDeviceRegistry subkey(0);
        ASSERT_TRUE(subkey.Create());
        subkey.SetUserNameAndPassword("studio", "pw-secret");
        subkey.SetAudioInputDevice(1, kLineIn);
        subkey.SetAudioOutputDevice(1, kMonitor);
        subkey.SetLogicInput(0, 3);
    }
    void TearDown() override {
        // The windows go first, as they work with plain pointers to the device objects reset
        // below. The fake runtime's waits are ended before the telephone interface is destroyed,
        // and the runtime is reset only after it.
        CloseAllWindows();
        m_logicIo.reset();
        fake_dialogic::EndWaits();
        m_telephone.reset();
        fake_dialogic::Reset();
        dialogic::SetRuntimeLibraryFolder("");
        m_asio.reset();
        DeleteAsioDriverList();
        g_appProfile.Close();
        registry::ResetStoreLocation();
    }
    // Lends the objects without giving up ownership; a window that got them must be gone before
    // TearDown() resets them.
    CClientDevices Devices() { return {m_logicIo.get(), m_telephone.get(), m_asio.get()}; }
    // Moves the real pointer and clicks, so the window must be on screen and uncovered. The effect
    // arrives through the event loop; callers wait for it and do not expect it on return.
    void Click(wxWindow* window) {
        m_sim.MouseMove(ScreenCentre(window));
        m_sim.MouseClick();
    }
    // Opens the list and walks to the entry, as the operator does with the keys.
    void ChooseWithKeys(wxWindow* list, int from, int to) {
        Click(list);
        // The open popup holds the keyboard, outside every window of ours.
        EXPECT_TRUE(PumpUntil([] { return wxWindow::FindFocus() == nullptr; }))
            << "the list's popup opens";
        // At most one of the two loops runs. The keys move relative to the current entry, so from
        // must be the one selected now: 1 to 0 is a single Up, 1 to 4 is three Downs.
        for (int i = from; i < to; ++i) {
            m_sim.Char(WXK_DOWN);
        }
        for (int i = to; i < from; ++i) {
            m_sim.Char(WXK_UP);
        }
        m_sim.Char(WXK_RETURN);
    }

    // Declared first and so destroyed last: PULSE_SERVER points this process at the private server
    // only while this object lives, and the members below may still be its clients.
    PulseDaemon m_pulse;
    CJackServer m_jack;
    TempDir m_dir;
    CFakeDaqLibrary m_daq;
    CFakeHidrawTree m_hidraw;
    std::unique_ptr<CAsioHost> m_asio;
    std::unique_ptr<CTelephoneInterface> m_telephone;
    std::unique_ptr<CLogicIo> m_logicIo;
    wxUIActionSimulator m_sim;
};

TEST_F(ConfigWindowsGuiTest, ConfigurationWindowListsTheDevicesAndJackBecomesBothWays) {
    // The window object owns the dialog found next by its title; dialog is a borrowed pointer,
    // valid only while window lives.
    std::unique_ptr<IClientConfigurationWindow> window =
        CreateConfigurationWindow(nullptr, 0, Devices());
    window->Show();
    auto* dialog = dynamic_cast<CConfigurationDlg*>(FindTopLevel("Tessaly Device Configuration"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return dialog->IsShownOnScreen() && HasPaintedSinceWatched(dialog); }));

    wxWindow* input = dialog->GetControl(IDC_INPUT_DEVICE);
    wxWindow* output = dialog->GetControl(IDC_OUTPUT_DEVICE);
    const Texts inputs = Strings(input);
    EXPECT_TRUE(Contains(inputs, kLineIn));
    EXPECT_FALSE(Contains(inputs, kMonitor)) << "a monitor source is no capture endpoint";
    EXPECT_TRUE(Contains(inputs, "Dialogic Telephone Interface"));
    EXPECT_TRUE(Contains(inputs, "Fake (ASIO)"));
    EXPECT_TRUE(Contains(inputs, "JACK (ASIO)"));
    EXPECT_TRUE(Contains(Strings(output), kMonitor));
    // Opening keeps the stored pair although the two names differ. Only choosing an input resets
    // the output by name, as the JACK step below does.
    EXPECT_EQ(SelectedText(input), kLineIn);
    EXPECT_EQ(SelectedText(output), kMonitor);
    EXPECT_EQ(SelectedText(dialog->GetControl(IDC_LOGIC_INPUT1)), "Input 3 on USB-4761,BID#0");
    EXPECT_TRUE(dialog->GetControl(IDC_INPUT_LEVEL)->IsEnabled());
    auto* password = static_cast<wxTextCtrl*>(dialog->GetControl(IDC_LOGIN_PASSWORD));
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD)) << "shows bullets";
    EXPECT_EQ(password->GetValue().utf8_string(), "pw-secret");
    EXPECT_FALSE(dialog->GetControl(IDC_LOGIC_PROTOCOL)->IsShown());
    ASSERT_TRUE(PumpUntil([&] { return SaveScreenshot(dialog, "configuration_window.png"); }));

    // The entry's position depends on the devices found, so it is looked up and not written as a
    // number.
    const int jack = static_cast<wxChoice*>(input)->FindString("JACK (ASIO)");
    ChooseWithKeys(input, static_cast<wxChoice*>(input)->GetSelection(), jack);
    // The keys are handled by the event loop, so the output list is watched until it has followed
    // the input.
    ASSERT_TRUE(PumpUntil([&] { return SelectedText(output) == "JACK (ASIO)"; }))
        << "input shows " << SelectedText(input);
    EXPECT_FALSE(output->IsEnabled()) << "the output follows the input";
    EXPECT_EQ(Strings(dialog->GetControl(IDC_INPUT_CONNECTOR)), (Texts{"in_1", "in_2"}));
    EXPECT_EQ(Strings(dialog->GetControl(IDC_OUTPUT_CONNECTOR)), (Texts{"out_1", "out_2"}));
    EXPECT_TRUE(dialog->GetControl(IDC_INPUT_CONNECTOR)->IsEnabled());
    EXPECT_TRUE(dialog->GetControl(IDC_OUTPUT_CONNECTOR)->IsEnabled());
    EXPECT_FALSE(dialog->GetControl(IDC_INPUT_LEVEL)->IsEnabled());
    EXPECT_FALSE(dialog->GetControl(IDC_INPUT_CHANNEL)->IsEnabled());
    // The theme fades a control into and out of its disabled look; the picture waits
    // until the fades are over.
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] {
        // The time is tested first, so no picture is taken until a full second has passed; after
        // that a failed save is tried again.
        return std::chrono::steady_clock::now() - changed > kStateFade &&
               SaveScreenshot(dialog, "configuration_window_jack.png");
    }));

    CDeviceRegistry subkey(0);
    std::string stored;
    ULONG capacity = 200;
    subkey.GetAudioOutputDevice(1, &stored, &capacity);
    // Only the input was chosen, yet the output device is stored too. No input connector was
    // stored before, so the driver's first one, "in_1", is taken.
    EXPECT_EQ(stored, "JACK (ASIO)");
    subkey.GetAudioInputConnector(1, &stored, &capacity);
    EXPECT_EQ(stored, "in_1");

    // Apply hides the window but does not destroy it, which is why the loop below can show the
    // same dialog again.
    Click(dialog->GetControl(IDC_APPLY));
    ASSERT_TRUE(PumpUntil([&] { return !window->IsVisible(); })) << "Apply hides the window";
    for (int key : {WXK_ESCAPE, WXK_RETURN}) {
        window->Show();
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
        // Puts the keyboard focus into a text field first, so the test covers keys that reach the
        // dialog from an edit control.
        Click(dialog->GetControl(IDC_LOGIN_NAME));
        m_sim.Char(key);
        ASSERT_TRUE(PumpUntil([&] { return !window->IsVisible(); })) << key << " hides it too";
    }
    // Destroying the window stores the input level the slider shows.
    window.reset();
    // The slider was never moved, so the level it opened with, 15, is stored. Starting from 0
    // shows that the value comes from the read.
    std::uint16_t level = 0;
    subkey.GetAudioInputLevel(1, &level);
    EXPECT_EQ(level, 15);
}

// The address, the port and a GPIO slot stored as the operator leaves each, with the
// resolve warning and the closing warning as message boxes.
TEST_F(ConfigWindowsGuiTest, SystemConfigurationDialogStoresAndWarns) {
    SystemConfigServices services = DefaultSystemConfigServices();
    // Stands in for the name lookup and makes the test independent of the network. The given host
    // is handed back as its own address; the result is 0 for success and nonzero for the one name
    // that must fail.
    services.resolve = [](const std::string& host, std::string* address) {
        *address = host;
        return host == kUnresolvable ? 11001 : 0;
    };
    // Stored before the dialog is constructed, so that the server field shows it.
    g_appProfile.SetServerIPAddress("10.1.2.3");
    CSystemConfigDlg dialog(*m_logicIo, services);
    // DoModal() blocks until the dialog closes, so the steps are put together beforehand and run
    // while it is open. They capture locals by reference, which works because these outlive the
    // modal loop.
    CGuiScript script;
    wxTextCtrl* server = static_cast<wxTextCtrl*>(dialog.GetControl(IDC_SERVER_ADDRESS));
    wxTextCtrl* port = static_cast<wxTextCtrl*>(dialog.GetControl(IDC_SERVER_PORT));
    // Looks the message box up anew each time and yields null when there is none; no pointer to a
    // box is kept, since it is gone once confirmed.
    auto warning = [](const char* caption) {
        return dynamic_cast<wxDialog*>(FindTopLevel(caption));
    };
    script.WaitFor("dialog shows",
                   [&] { return dialog.IsShownOnScreen() && HasPaintedSinceWatched(&dialog); });
    script.Do("lists and fields", [&] {
        EXPECT_EQ(dialog.GetTitle().utf8_string(), "Tessaly Nubrix Configuration");
        EXPECT_TRUE(Contains(Strings(dialog.GetControl(IDC_CLIENT_ADDRESS)), "127.0.0.2"));
        EXPECT_EQ(Strings(dialog.GetControl(IDC_SPEAKER)), (Texts{"(None)", kMonitor}));
        EXPECT_EQ(Strings(dialog.GetControl(IDC_GPIO_DEVICE1)), (Texts{"(None)", kUsb4761}));
        EXPECT_EQ(SelectedText(dialog.GetControl(IDC_GPIO_DEVICE1)), kUsb4761);
        EXPECT_EQ(server->GetValue().utf8_string(), "10.1.2.3");
        // The setup stores no port, so this is the value the field shows by default.
        EXPECT_EQ(port->GetValue().utf8_string(), "1000");
    });
    script.WaitFor("screenshot",
                   [&] { return SaveScreenshot(&dialog, "system_config_dialog.png"); });
    script.Do("type a name that does not resolve and leave the field", [&] {
        // Ctrl+A selects the old address so that typing replaces it. The Tab matters: the name is
        // checked when the field loses the focus, not with each key.
        Click(server);
        m_sim.Char('a', wxMOD_CONTROL);
        m_sim.Text(kUnresolvable);
        m_sim.Char(WXK_TAB);
    });
    script.WaitFor("warning shows", [&] {
        wxDialog* box = warning("Control Panel ERROR");
        return box != nullptr && box->IsShownOnScreen() && HasPaintedSinceWatched(box) &&
               SaveScreenshot(box, "system_config_resolve_warning.png");
    });
    // A step of its own, since the box can be clicked only after the wait above has seen it on
    // screen.
    script.Do("confirm it", [&] { Click(warning("Control Panel ERROR")->FindWindow(wxID_OK)); });
    script.WaitFor("warning gone", [&] { return warning("Control Panel ERROR") == nullptr; });
    // Clicking the server field is what makes the port field lose the focus and store its text;
    // the final Tab does the same for the emptied server.
    script.Do("type 010 as the port, clear the server and leave both", [&] {
        Click(port);
        m_sim.Char('a', wxMOD_CONTROL);
        m_sim.Text("010");
        Click(server);
        m_sim.Char('a', wxMOD_CONTROL);
        m_sim.Char(WXK_DELETE);
        m_sim.Char(WXK_TAB);
    });
    script.WaitFor("both stored", [&] {
        std::uint16_t stored = 0;
        g_appProfile.GetDataIpPort(&stored);
        // Starts as "?" so that an empty text can only come from the store.
        std::string text = "?";
        ULONG capacity = 100;
        g_appProfile.GetServerIPAddress(&text, &capacity);
        // The leading zero makes the text octal: 010 is 1 * 8 + 0 = 8, not 10.
        return stored == 8 && text.empty();
    });
    // Entry 1 is the module and entry 0 is "(None)", so this takes one press of Up. Slot 1 of the
    // dialog is index 0 in the profile, read back in the next step.
    script.Do("choose no GPIO device for slot 1",
              [&] { ChooseWithKeys(dialog.GetControl(IDC_GPIO_DEVICE1), 1, 0); });
    script.WaitFor("stored", [&] {
        std::string name;
        ULONG capacity = 160;
        g_appProfile.GetGpioDevice(0, &name, &capacity);
        return name == "(None)";
    });
    script.Do("click Apply", [&] { Click(dialog.GetControl(IDC_SYSTEM_APPLY)); });
    // Apply brings up this box before the dialog closes; DoModal() cannot return until the next
    // step has confirmed it.
    script.WaitFor("closing warning", [&] {
        wxDialog* box = warning("Nubrix ERROR");
        return box != nullptr && box->IsShownOnScreen() && HasPaintedSinceWatched(box) &&
               SaveScreenshot(box, "system_config_closing_warning.png");
    });
    script.Do("confirm it", [&] { Click(warning("Nubrix ERROR")->FindWindow(wxID_OK)); });
    // Must come before DoModal(), which does not return while the dialog is open.
    script.Begin();
    dialog.DoModal();
    // A dialog that closed too early would also end DoModal(), with steps left undone; this tells
    // the two apart.
    EXPECT_TRUE(script.Finished());
    // The slots were set up again as the dialog closed: slot 1 holds no device now.
    CComboModel inputs;
    m_logicIo->FillInputCombo(inputs, kNoLogicSelection);
    // Of the module's inputs none is left, only the entry for no selection.
    EXPECT_EQ(inputs.Texts(), (Texts{"(None)"}));
}

}  // namespace
}  // namespace nubrix::test
