// The system configuration dialog's logic: the local-address list, the server address
// with its resolve warning, the port conversion, the speaker and GPIO lists, and the
// warnings and GPIO set-up when it closes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/network_addresses.h"
#include "config/device_registry.h"
#include "tests/ui/config_dialogs/config_dialog_fixture.h"
#include "ui/dialogs/combo_model.h"
#include "ui/dialogs/system_config_logic.h"
#include "ui/dialogs/system_config_template.h"

namespace nubrix::test {
namespace {

using Texts = std::vector<std::string>;
using Warning = std::pair<std::string, std::string>;

constexpr const char* kUnresolvable = "nowhere.example";

// Keeps each warning instead of showing it, so no test waits for a click. The pairs hold string
// copies, so they stay readable after the caller's buffers are gone.
class RecordedWarnings : public IWarningBox {
public:
    void Warn(const char* caption, const char* text) override { shown.emplace_back(caption, text); }
    std::vector<Warning> shown;
};

class SystemConfigLogicTest : public ConfigDialogFixture {
protected:
    // A fatal assertion in the base set-up returns from that function alone, so the failure has to
    // be checked here before anything is built on a half-made fixture.
    void SetUp() override {
        ConfigDialogFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        AddEndpoint("Studio Monitors", eRender);
        // The trailing blank is deliberate: the speaker list is expected to show the name without
        // it.
        AddEndpoint("Booth Speaker ", eRender);
        // A capture device, there to show that the speaker list leaves it out.
        AddEndpoint("Desk Microphone", eCapture);
    }
    SystemConfigServices Services() {
        SystemConfigServices services = DefaultSystemConfigServices();
        // Reads the member at each call, so a test can change or clear the addresses any time
        // before it opens the dialog.
        services.localAddresses = [this] { return m_localAddresses; };
        // Only the name is looked up here; any other text takes the program's own way,
        // which passes it on without a look-up.
        services.resolve = [](const std::string& host, std::string* address) {
            // Fails with a non-zero result and leaves the address untouched.
            if (host == kUnresolvable) {
                return 11001;
            }
            char out[kLocalIpAddressChars] = {};
            const int result = ResolveHostAddress(host.c_str(), out, sizeof out);
            *address = out;
            return result;
        };
        return services;
    }
    // Builds a fresh dialog logic over the same stored settings and runs its initialisation, as
    // opening the dialog does. The previous object is destroyed by the assignment, so a reference
    // from an earlier call must not be used afterwards.
    CSystemConfigLogic& Open() {
        m_logic = std::make_unique<CSystemConfigLogic>(*m_logicIo, m_warnings, Services());
        m_logic->OnInitDialog();
        return *m_logic;
    }
    // Takes the getter as a member pointer, so the client and the server address are read back
    // from the profile in the same way.
    std::string Stored(void (CDeviceRegistry::*get)(std::string*, ULONG*)) {
        std::string text;
        ULONG capacity = 200;
        (m_profile.*get)(&text, &capacity);
        return text;
    }
    std::uint16_t StoredPort() {
        std::uint16_t port = 0;
        m_profile.GetDataIpPort(&port);
        return port;
    }

    std::vector<std::string> m_localAddresses{"192.168.1.20", "10.0.0.5", "10.0.0.12"};
    CDeviceRegistry m_profile{CDeviceRegistry::kProfileKeyIndex};
    RecordedWarnings m_warnings;
    // Declared after the warnings, so it is destroyed before the recorder it was given.
    std::unique_ptr<CSystemConfigLogic> m_logic;
};

TEST_F(SystemConfigLogicTest, OpensWithSortedAddressesStoredServerAndPortAndTheDevices) {
    m_profile.SetClientIPAddress("10.0.0.5");
    m_profile.SetServerIPAddress("intercom.studio");
    CSystemConfigLogic& logic = Open();
    EXPECT_EQ(logic.Combo(IDC_CLIENT_ADDRESS).Texts(),
              (Texts{"10.0.0.12", "10.0.0.5", "192.168.1.20"}));
    EXPECT_EQ(logic.Combo(IDC_CLIENT_ADDRESS).GetSelectedText(), "10.0.0.5");
    EXPECT_EQ(logic.ServerText(), "intercom.studio");
    EXPECT_EQ(logic.PortText(), "1000") << "the missing port is 1000";
    EXPECT_EQ(StoredPort(), 1000);
    EXPECT_EQ(logic.Combo(IDC_SPEAKER).Texts(),
              (Texts{"(None)", "Booth Speaker", "Studio Monitors"}));
    EXPECT_EQ(logic.Combo(IDC_SPEAKER).GetCurSel(), 0);
    EXPECT_EQ(logic.Combo(IDC_GPIO_DEVICE1).Texts(), (Texts{"(None)", kUsb4761}));
    EXPECT_EQ(logic.Combo(IDC_GPIO_DEVICE1).GetCurSel(), 0);
    // Slot 2 comes up with the device although this test stores nothing for it, while slot 1
    // starts at "(None)".
    EXPECT_EQ(logic.Combo(IDC_GPIO_DEVICE2).GetSelectedText(), kUsb4761);
    EXPECT_TRUE(m_warnings.shown.empty());
}

TEST_F(SystemConfigLogicTest, StoredAddressNoLongerLocalIsReplacedByTheFirstAtOnce) {
    m_profile.SetClientIPAddress("172.16.0.9");
    CSystemConfigLogic& logic = Open();
    EXPECT_EQ(logic.Combo(IDC_CLIENT_ADDRESS).GetSelectedText(), "10.0.0.12");
    EXPECT_EQ(Stored(&CDeviceRegistry::GetClientIPAddress), "10.0.0.12");
    logic.Select(IDC_CLIENT_ADDRESS, 2);
    // Index 2 is the last of the three sorted addresses. The choice is stored on selection,
    // without closing the dialog.
    EXPECT_EQ(Stored(&CDeviceRegistry::GetClientIPAddress), "192.168.1.20");
}

// With an empty list there is no first entry to fall back on, so the stored address must survive
// opening even though it is not local.
TEST_F(SystemConfigLogicTest, NoLocalAddressDisablesTheListAndKeepsTheStoredOne) {
    m_localAddresses.clear();
    m_profile.SetClientIPAddress("172.16.0.9");
    CSystemConfigLogic& logic = Open();
    EXPECT_FALSE(logic.IsEnabled(IDC_CLIENT_ADDRESS));
    EXPECT_EQ(Stored(&CDeviceRegistry::GetClientIPAddress), "172.16.0.9");
}

TEST_F(SystemConfigLogicTest, ServerAddressIsStoredAndOnlyANameThatDoesNotResolveWarns) {
    CSystemConfigLogic& logic = Open();
    // A numeric address and an empty field are both stored without a warning; the empty one clears
    // the server address.
    for (const char* text : {"10.1.2.3", ""}) {
        logic.OnKillfocusServerAddress(text);
        EXPECT_EQ(Stored(&CDeviceRegistry::GetServerIPAddress), text);
    }
    EXPECT_TRUE(m_warnings.shown.empty());
    logic.OnKillfocusServerAddress(kUnresolvable);
    EXPECT_EQ(m_warnings.shown,
              (std::vector<Warning>{{"Control Panel ERROR", "Host Name could not be resolved!"}}));
    // The warning does not block storing: the name is kept although it could not be resolved.
    EXPECT_EQ(Stored(&CDeviceRegistry::GetServerIPAddress), kUnresolvable);
    // The field hands on 49 characters.
    logic.OnKillfocusServerAddress(std::string(60, '1'));
    EXPECT_EQ(Stored(&CDeviceRegistry::GetServerIPAddress), std::string(49, '1'));
}

// The prefix chooses the base: "010" is octal 8, and "08000" gives 0 because 8 is no octal digit
// and reading stops after the leading zero. Values over 65535 keep their low 16 bits, so 70000
// becomes 70000 - 65536 = 4464. The nine-character cut turns the last case into 429496729, whose
// remainder by 65536 is 39321.
TEST(PortFromTextTest, AutomaticBaseAndLowSixteenBits) {
    const std::pair<std::string, std::uint16_t> cases[] = {
        {"1000", 1000}, {"010", 8},      {"08000", 0},          {"65535", 65535},
        {"65536", 0},   {"70000", 4464}, {"0x1f", 31},          {"", 0},
        {"12ab", 12},   {"0777", 511},   {"4294967296", 39321},  // the first 9 characters count:
                                                                 // 429496729
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(PortFromText(text), port) << text;
    }
}

// Leaving the field stores whatever the conversion yields. Out-of-range text is not refused:
// "65536" ends up as port 0.
TEST_F(SystemConfigLogicTest, PortIsStoredAsConverted) {
    CSystemConfigLogic& logic = Open();
    for (const auto& [text, port] : std::vector<std::pair<std::string, std::uint16_t>>{
             {"010", 8}, {"08000", 0}, {"65536", 0}, {"70000", 4464}, {"2001", 2001}}) {
        logic.OnKillfocusPort(text);
        EXPECT_EQ(StoredPort(), port) << text;
    }
}

TEST_F(SystemConfigLogicTest, SpeakerAndGpioChoicesAreStored) {
    CSystemConfigLogic& logic = Open();
    // Looked up by text, since the list is sorted and the index depends on the other speakers.
    logic.Select(IDC_SPEAKER, logic.Combo(IDC_SPEAKER).FindStringExact("Studio Monitors"));
    std::string speaker;
    ULONG capacity = 200;
    m_profile.GetAudioOutputDevice(2, &speaker, &capacity);
    EXPECT_EQ(speaker, "Studio Monitors");
    // Opened again, the stored speaker is selected.
    CSystemConfigLogic& again = Open();
    // From here on only the second object is used; opening again has destroyed the first.
    EXPECT_EQ(again.Combo(IDC_SPEAKER).GetSelectedText(), "Studio Monitors");
    again.Select(IDC_SPEAKER, 0);
    m_profile.GetAudioOutputDevice(2, &speaker, &capacity);
    EXPECT_EQ(speaker, "") << "(None) drops the speaker";

    // The dialog numbers its GPIO slots from 1 and the profile from 0, so slot 2 is read back at
    // index 1 and slot 3 at index 2.
    again.Select(IDC_GPIO_DEVICE2, 0);
    again.Select(IDC_GPIO_DEVICE3, 1);
    std::string gpio;
    capacity = 160;
    m_profile.GetGpioDevice(1, &gpio, &capacity);
    // Unlike the speaker, whose "(None)" is stored as an empty string, a GPIO slot stores the text
    // "(None)" itself.
    EXPECT_EQ(gpio, "(None)");
    m_profile.GetGpioDevice(2, &gpio, &capacity);
    EXPECT_EQ(gpio, kUsb4761);
}

// Closing warns about at most one missing address, then sets the GPIO slots up from
// what is stored.
struct ClosingCase {
    const char* server;
    const char* client;
    // Stays empty when both addresses are there and closing must be silent.
    std::vector<Warning> warnings;
};

TEST_F(SystemConfigLogicTest, ClosingWarnsAboutOneMissingAddressAndReconfiguresGpio) {
    m_localAddresses.clear();  // nothing replaces the stored local address
    // The first case lacks both addresses and still expects a single warning, the server's, which
    // shows that the server is checked first.
    const ClosingCase cases[] = {
        {"", "", {{"Nubrix ERROR", "Quorvane IP address not assigned!"}}},
        {"", "10.0.0.5", {{"Nubrix ERROR", "Quorvane IP address not assigned!"}}},
        {"10.1.2.3", "", {{"Nubrix ERROR", "Nubrix IP address invalid!"}}},
        {"10.1.2.3", "10.0.0.5", {}},
    };
    for (const ClosingCase& c : cases) {
        m_profile.SetServerIPAddress(c.server);
        m_profile.SetClientIPAddress(c.client);
        CSystemConfigLogic& logic = Open();
        // Drops anything reported while opening, so that only the warnings from closing are
        // compared.
        m_warnings.shown.clear();
        logic.OnDestroy();
        EXPECT_EQ(m_warnings.shown, c.warnings) << c.server << " / " << c.client;
    }

    // GPIO slot 2 moves to slot 1: the logic lists follow once the dialog has closed.
    CSystemConfigLogic& logic = Open();
    logic.Select(IDC_GPIO_DEVICE1, 1);
    logic.Select(IDC_GPIO_DEVICE2, 0);
    CComboModel before;
    // This is the same object the dialog logic was given, so its lists show whether the new
    // choices have taken effect yet.
    m_logicIo->FillInputCombo(before, 0);
    EXPECT_EQ(before.GetItemData(1), 256) << "still slot 2 until the dialog closes";
    logic.OnDestroy();
    CComboModel after;
    m_logicIo->FillInputCombo(after, 0);
    ASSERT_EQ(after.GetCount(), 9);
    // The entry that carried 256 for slot 2 carries 0 once the device sits in slot 1.
    EXPECT_EQ(after.GetItemData(1), 0);
}

}  // namespace
}  // namespace nubrix::test
