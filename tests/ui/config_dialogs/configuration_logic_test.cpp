// The interface configuration window's logic on the fixture's devices: what each kind
// of device enables and stores, the lists as the window opens, and the stored values
// after each choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "config/device_registry.h"
#include "tests/ui/config_dialogs/config_dialog_fixture.h"
#include "ui/dialogs/configuration_logic.h"
#include "ui/dialogs/configuration_template.h"

namespace nubrix::test {
namespace {

// Used both for the logic under test and for the registry objects that prepare and check its
// values, so the two sides meet in the same stored settings.
constexpr int kInterface = 4;

using Texts = std::vector<std::string>;

struct StoredDevices {
    std::string inputDevice, inputConnector, outputDevice, outputConnector;
    // Lets one EXPECT_EQ compare all four texts, so a test also notices a value that changed
    // beside the one it is about.
    bool operator==(const StoredDevices&) const = default;
};

// Reads through a registry object of its own and not through the logic, so a test sees what was
// really stored and not what the window merely shows.
StoredDevices ReadStored() {
    CDeviceRegistry subkey(kInterface);
    StoredDevices stored;
    ULONG capacity = 200;
    subkey.GetAudioInputDevice(1, &stored.inputDevice, &capacity);
    subkey.GetAudioInputConnector(1, &stored.inputConnector, &capacity);
    capacity = 200;
    subkey.GetAudioOutputDevice(1, &stored.outputDevice, &capacity);
    subkey.GetAudioOutputConnector(1, &stored.outputConnector, &capacity);
    return stored;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. A failed comparison then prints as {Fake (ASIO) / In 1 -> Fake (ASIO) / Out 2}.
void PrintTo(const StoredDevices& s, std::ostream* os) {
    *os << "{" << s.inputDevice << " / " << s.inputConnector << " -> " << s.outputDevice << " / "
        << s.outputConnector << "}";
}

class ConfigurationLogicTest : public ConfigDialogFixture {
protected:
    void SetUp() override {
        ConfigDialogFixture::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function only; without this check
        // the setup would carry on with devices that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        AddEndpoint("Test Microphone", eCapture);
        // The list shows this name without its two trailing spaces, and choosing it still finds
        // the render endpoint "USB Headset" below.
        AddEndpoint("USB Headset  ", eCapture);
        AddEndpoint("Test Speakers", eRender);
        AddEndpoint("USB Headset", eRender);
        AddEndpoint("Default Output", eRender);
        // The settings must exist before a test stores its starting values and opens the window on
        // them.
        ASSERT_TRUE(m_subkey.Create());
        m_subkey.SetUserNameAndPassword("desk", "pw");
    }
    // Values a test wants the window to start from must be stored before this call, because
    // OnInitDialog() restores the selections from them and may write corrected ones back. The
    // reference stays valid until the next Open() or the end of the fixture.
    CConfigurationLogic& Open() {
        m_logic = std::make_unique<CConfigurationLogic>(kInterface, Devices());
        m_logic->OnInitDialog();
        return *m_logic;
    }
    // Acts as the operator's choice and so needs an earlier Open(). A text that is not listed
    // fails the test, but ASSERT_NE leaves only this helper: the test body goes on with the old
    // selection.
    void Choose(int id, const std::string& text) {
        const int index = m_logic->Combo(id).FindStringExact(text);
        ASSERT_NE(index, -1) << text;
        m_logic->Select(id, index);
    }
    std::string Selected(int id) const { return m_logic->Combo(id).GetSelectedText(); }

    CDeviceRegistry m_subkey{kInterface};
    std::unique_ptr<CConfigurationLogic> m_logic;
};

TEST_F(ConfigurationLogicTest, ListsTheDevicesAsTheWindowOpens) {
    CConfigurationLogic& logic = Open();
    EXPECT_EQ(logic.Combo(IDC_INPUT_DEVICE).Texts(),
              (Texts{"(None)", "Test Microphone", "USB Headset", "Dialogic Telephone Interface",
                     "Fake (ASIO)"}));
    // A render endpoint whose name begins with "Default" is never offered.
    EXPECT_EQ(logic.Combo(IDC_OUTPUT_DEVICE).Texts(),
              (Texts{"(None)", "Test Speakers", "USB Headset", "Dialogic Telephone Interface",
                     "Fake (ASIO)"}));
    EXPECT_EQ(logic.Combo(IDC_INPUT_CHANNEL).Texts(),
              (Texts{"Mono", "Stereo - Left", "Stereo - Right"}));
    // "(None)" comes first and the module's eight lines follow, so line n stands at index n + 1:
    // input 0 at index 1, output 7 at index 8.
    EXPECT_EQ(logic.Combo(IDC_LOGIC_INPUT1).GetCount(), 9);
    EXPECT_EQ(logic.Combo(IDC_LOGIC_INPUT1).GetText(1), "Input 0 on USB-4761,BID#0");
    EXPECT_EQ(logic.Combo(IDC_LOGIC_OUTPUT2).GetText(8), "Output 7 on USB-4761,BID#0");
    EXPECT_EQ(logic.Combo(IDC_LOGIC_PROTOCOL).GetCount(), 4);
    EXPECT_EQ(logic.LoginName(), "desk");
    EXPECT_EQ(logic.Password(), "pw");
    // The trace numbers the endpoints from 0 without "(None)", so the microphone is 0 here but
    // entry 1 of the list.
    EXPECT_TRUE(m_trace.Contains("    0:  Test Microphone"));
}

// Each kind of input device, chosen in the open window: what it enables, which
// connectors it offers and what is stored.
struct DeviceCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::string input;
    Texts inputConnectors;
    Texts outputConnectors;
    // The cases fill these six flags by position. Reordering the members would still compile and
    // would silently give each value another meaning.
    bool inputConnectorEnabled, inputChannelEnabled, levelEnabled;
    bool outputDeviceEnabled, outputConnectorEnabled, outputChannelEnabled;
    // The four values expected in the registry after the choice; the output device among them must
    // also be the one selected in the output list.
    StoredDevices stored;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConfigurationDeviceKindTest : public ConfigurationLogicTest,
                                    public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(ConfigurationDeviceKindTest, ChoiceEnablesAndStores) {
    const DeviceCase& c = GetParam();
    // Each case starts from two endpoints with connector names left over in the store, which shows
    // what a choice clears, replaces or keeps. "Out 2" survives the choice of "USB Headset", for
    // instance, but is emptied by "(None)".
    m_subkey.SetAudioInputDevice(1, "Test Microphone");
    m_subkey.SetAudioOutputDevice(1, "Test Speakers");
    m_subkey.SetAudioInputConnector(1, "In 2");
    m_subkey.SetAudioOutputConnector(1, "Out 2");
    CConfigurationLogic& logic = Open();
    Choose(IDC_INPUT_DEVICE, c.input);

    EXPECT_EQ(logic.Combo(IDC_INPUT_CONNECTOR).Texts(), c.inputConnectors);
    EXPECT_EQ(logic.Combo(IDC_OUTPUT_CONNECTOR).Texts(), c.outputConnectors);
    EXPECT_EQ(logic.IsEnabled(IDC_INPUT_CONNECTOR), c.inputConnectorEnabled);
    EXPECT_EQ(logic.IsEnabled(IDC_INPUT_CHANNEL), c.inputChannelEnabled);
    EXPECT_EQ(logic.IsEnabled(IDC_INPUT_LEVEL), c.levelEnabled);
    EXPECT_EQ(logic.IsEnabled(IDC_INPUT_LEVEL_LABEL), c.levelEnabled);
    EXPECT_EQ(logic.IsEnabled(IDC_OUTPUT_DEVICE), c.outputDeviceEnabled);
    EXPECT_EQ(logic.IsEnabled(IDC_OUTPUT_CONNECTOR), c.outputConnectorEnabled);
    EXPECT_EQ(logic.IsEnabled(IDC_OUTPUT_CHANNEL), c.outputChannelEnabled);
    // No kind of device in the table enables the output level, so this needs no flag in the cases.
    EXPECT_FALSE(logic.IsEnabled(IDC_OUTPUT_LEVEL));
    EXPECT_FALSE(logic.IsEnabled(IDC_OUTPUT_LEVEL_LABEL));
    EXPECT_EQ(Selected(IDC_OUTPUT_DEVICE), c.stored.outputDevice);
    EXPECT_EQ(ReadStored(), c.stored);
}

// The values stand in the order of the members: name, choice, two connector lists, six flags,
// stored devices. In "EndpointAlone" the chosen microphone is the one already selected, yet
// choosing it again still replaces the stored "Test Speakers" with "(None)", because the output is
// looked up anew by the input's name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConfigurationDeviceKindTest,
    ::testing::Values(DeviceCase{"None",
                                 "(None)",
                                 {},
                                 {},
                                 false,
                                 false,
                                 true,
                                 false,
                                 false,
                                 false,
                                 {"(None)", "", "(None)", ""}},
                      // An endpoint without a render endpoint of its name leaves no output.
                      DeviceCase{"EndpointAlone",
                                 "Test Microphone",
                                 {},
                                 {},
                                 false,
                                 true,
                                 true,
                                 true,
                                 false,
                                 false,
                                 {"Test Microphone", "", "(None)", ""}},
                      DeviceCase{"EndpointWithOutputOfItsName",
                                 "USB Headset",
                                 {},
                                 {},
                                 false,
                                 true,
                                 true,
                                 true,
                                 false,
                                 true,
                                 {"USB Headset", "", "USB Headset", "Out 2"}},
                      // The window opened on an endpoint, which stored an empty input connector, so
                      // the driver's first input is taken; the output connector was kept.
                      DeviceCase{"Asio",
                                 "Fake (ASIO)",
                                 {"In 1", "In 2"},
                                 {"Out 1", "Out 2"},
                                 true,
                                 false,
                                 false,
                                 false,
                                 true,
                                 false,
                                 {"Fake (ASIO)", "In 1", "Fake (ASIO)", "Out 2"}},
                      DeviceCase{"Telephone",
                                 "Dialogic Telephone Interface",
                                 {"dxxxB1C1", "dxxxB1C2"},
                                 {},
                                 true,
                                 false,
                                 false,
                                 false,
                                 false,
                                 false,
                                 {"Dialogic Telephone Interface", "dxxxB1C1",
                                  "Dialogic Telephone Interface", "Out 2"}}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

TEST_F(ConfigurationLogicTest, InputAndOutputNoneDisableTheOutputListUntilAnInputIsChosen) {
    // Nothing is stored for the audio devices here, so the window opens with "(None)" on the input
    // side.
    CConfigurationLogic& logic = Open();
    EXPECT_EQ(Selected(IDC_INPUT_DEVICE), "(None)");
    EXPECT_FALSE(logic.IsEnabled(IDC_OUTPUT_DEVICE));
    for (int id :
         {IDC_INPUT_CONNECTOR, IDC_INPUT_CHANNEL, IDC_OUTPUT_CONNECTOR, IDC_OUTPUT_CHANNEL}) {
        EXPECT_FALSE(logic.IsEnabled(id)) << id;
    }
    Choose(IDC_INPUT_DEVICE, "Test Microphone");
    EXPECT_TRUE(logic.IsEnabled(IDC_OUTPUT_DEVICE));
    // Choosing the microphone enabled the output list but left it at "(None)", as no render
    // endpoint has that name. The output channel becomes available only with this second choice.
    Choose(IDC_OUTPUT_DEVICE, "Test Speakers");
    EXPECT_TRUE(logic.IsEnabled(IDC_OUTPUT_CHANNEL));
    EXPECT_EQ(ReadStored().outputDevice, "Test Speakers");
}

// A device, connector or channel that is not listed is replaced as the window opens.
TEST_F(ConfigurationLogicTest, VanishedStoredDevicesAreStoredAsNoneOnOpening) {
    m_subkey.SetAudioInputDevice(1, "Unplugged Mic");
    m_subkey.SetAudioInputConnector(1, "Line 3");
    m_subkey.SetAudioOutputDevice(1, "Unplugged Speakers");
    Open();
    EXPECT_EQ(ReadStored(), (StoredDevices{"(None)", "", "(None)", ""}));
}

TEST_F(ConfigurationLogicTest, DirectSoundOutputNamesFindTheirEndpoint) {
    m_subkey.SetAudioInputDevice(1, "Test Microphone");
    // The prefix is dropped to find the endpoint, and the bare name is then written back, as the
    // check of the stored device shows.
    m_subkey.SetAudioOutputDevice(1, "DirectSound: Test Speakers");
    // The two channels differ, so a mix-up of input and output would show: 1 is "Stereo - Left"
    // and 2 is "Stereo - Right".
    m_subkey.SetAudioOutputChannel(2);
    m_subkey.SetAudioInputChannel(1);
    CConfigurationLogic& logic = Open();
    EXPECT_EQ(Selected(IDC_OUTPUT_DEVICE), "Test Speakers");
    EXPECT_EQ(ReadStored().outputDevice, "Test Speakers");
    EXPECT_EQ(Selected(IDC_OUTPUT_CHANNEL), "Stereo - Right");
    EXPECT_EQ(Selected(IDC_INPUT_CHANNEL), "Stereo - Left");
    EXPECT_TRUE(logic.IsEnabled(IDC_OUTPUT_CHANNEL));
}

TEST_F(ConfigurationLogicTest, AsioDriverThatDoesNotLoadListsNoConnectors) {
    // The driver stays in the device list and can be chosen; the error shows only in its
    // connectors. The choice is stored for both directions all the same, with empty connector
    // names.
    m_asioLibrary.State()->initError = ASE_NotPresent;
    CConfigurationLogic& logic = Open();
    Choose(IDC_INPUT_DEVICE, "Fake (ASIO)");
    EXPECT_TRUE(logic.Combo(IDC_INPUT_CONNECTOR).Texts().empty());
    EXPECT_FALSE(logic.IsEnabled(IDC_INPUT_CONNECTOR));
    EXPECT_FALSE(logic.IsEnabled(IDC_OUTPUT_CONNECTOR));
    EXPECT_EQ(ReadStored(), (StoredDevices{"Fake (ASIO)", "", "Fake (ASIO)", ""}));
    EXPECT_TRUE(m_trace.Contains("# of Device Inputs: 0."));
    EXPECT_TRUE(m_trace.Contains("... m_OutputConnectorList.FindStringExact() returned:  -1"));
}

// Each choice is stored at once.
TEST_F(ConfigurationLogicTest, ChoicesAreStoredAtOnce) {
    m_subkey.SetAudioInputDevice(1, "Fake (ASIO)");
    m_subkey.SetAudioOutputDevice(1, "Fake (ASIO)");
    // A stored line is the slot's index times 256 plus the line's number. The module sits in slot
    // 2, index 1, so 263 = 1 * 256 + 7 is its output 7. The first argument counts from 0 too: 1 is
    // the list IDC_LOGIC_OUTPUT2.
    m_subkey.SetLogicOutput(1, 263);
    CConfigurationLogic& logic = Open();
    EXPECT_EQ(Selected(IDC_LOGIC_OUTPUT2), "Output 7 on USB-4761,BID#0");
    EXPECT_EQ(Selected(IDC_LOGIC_INPUT1), "(None)");

    Choose(IDC_INPUT_CONNECTOR, "In 2");
    Choose(IDC_OUTPUT_CONNECTOR, "Out 2");
    Choose(IDC_LOGIC_INPUT2, "Input 3 on USB-4761,BID#0");
    Choose(IDC_LOGIC_OUTPUT1, "Output 0 on USB-4761,BID#0");
    Choose(IDC_LOGIC_OUTPUT2, "(None)");
    Choose(IDC_LOGIC_PROTOCOL, "Type A Telephone Interface");
    EXPECT_EQ(ReadStored(), (StoredDevices{"Fake (ASIO)", "In 2", "Fake (ASIO)", "Out 2"}));
    std::int32_t selection = 0;
    m_subkey.GetLogicInput(1, &selection);
    // Input 3 of the module in slot index 1: 256 + 3. Output 0 below is 256 itself, and "(None)"
    // is stored as -1.
    EXPECT_EQ(selection, 259);
    m_subkey.GetLogicOutput(0, &selection);
    EXPECT_EQ(selection, 256);
    m_subkey.GetLogicOutput(1, &selection);
    EXPECT_EQ(selection, -1);
    std::string protocol;
    ULONG capacity = 160;
    m_subkey.GetLogicProtocol(&protocol, &capacity);
    EXPECT_EQ(protocol, "Type A Telephone Interface");

    // The channel lists are disabled while an ASIO driver is chosen, so both sides move to
    // endpoints first. The input goes before the output, because choosing an input also sets the
    // output.
    Choose(IDC_INPUT_DEVICE, "Test Microphone");
    Choose(IDC_INPUT_CHANNEL, "Stereo - Right");
    Choose(IDC_OUTPUT_DEVICE, "Test Speakers");
    Choose(IDC_OUTPUT_CHANNEL, "Stereo - Left");
    std::int32_t channel = 0;
    m_subkey.GetAudioInputChannel(&channel);
    EXPECT_EQ(channel, 2);
    m_subkey.GetAudioOutputChannel(&channel);
    EXPECT_EQ(channel, 1);
    (void)logic;
}

TEST_F(ConfigurationLogicTest, InputLevelShowsWhileMovingAndIsStoredWhenTheWindowGoes) {
    m_subkey.SetAudioInputDevice(1, "Test Microphone");
    CConfigurationLogic& logic = Open();
    EXPECT_EQ(logic.InputLevel(), 15) << "nothing stored yet";
    EXPECT_EQ(logic.InputLevelText(), "15%");
    // Only this scroll code refreshes the text. The step to 42 afterwards moves the level while
    // the text stays at 40%.
    logic.OnHScroll(CConfigurationLogic::kScrollThumbTrack, 40);
    EXPECT_EQ(logic.InputLevelText(), "40%");
    logic.OnHScroll(1, 42);  // a line step moves it but shows nothing new
    EXPECT_EQ(logic.InputLevelText(), "40%");
    // Starts at 0, so the 15 expected below can only come from the read.
    std::uint16_t level = 0;
    m_subkey.GetAudioInputLevel(1, &level);
    EXPECT_EQ(level, 15) << "not stored before the window goes";
    logic.OnDestroy();
    m_subkey.GetAudioInputLevel(1, &level);
    // The position is stored and not the text, which still says 40%.
    EXPECT_EQ(level, 42);
}

// Either edit stores both; each keeps its first 20 characters; the password is never
// written as text.
TEST_F(ConfigurationLogicTest, LoginIsCutToTwentyAndThePasswordStoredProtected) {
    CConfigurationLogic& logic = Open();
    // The name has 25 letters, a to y, and is cut after the t. The password of the second call has
    // 22 characters and loses its two exclamation marks.
    logic.OnChangeLogin("abcdefghijklmnopqrstuvwxy", "pw");
    logic.OnChangeLogin("abcdefghijklmnopqrstuvwxy", "Secret-Passw0rd-Long!!");
    std::string name, password;
    // One more than the 20 characters that are kept.
    ULONG nameCapacity = 21, passwordCapacity = 21;
    m_subkey.GetUserNameAndPassword(&name, &nameCapacity, &password, &passwordCapacity);
    EXPECT_EQ(name, "abcdefghijklmnopqrst");
    EXPECT_EQ(password, "Secret-Passw0rd-Long");
    std::string asText;
    ULONG capacity = 100;
    // The value cannot be read as a plain text either.
    EXPECT_FALSE(m_subkey.ReadString("Password", &asText, &capacity));

    // Guards the search below: if the store's files were elsewhere or held their texts in another
    // form, the password would be missing for the wrong reason. The name, stored by the same call,
    // must therefore be found.
    bool nameFound = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // Searches for the first 15 characters only, which both the cut and the full password
        // contain.
        EXPECT_EQ(bytes.find("Secret-Passw0rd"), std::string::npos) << entry.path();
        nameFound = nameFound || bytes.find("abcdefghijklmnopqrst") != std::string::npos;
    }
    EXPECT_TRUE(nameFound) << "the store holds its texts readable, so the search means something";
}

TEST_F(ConfigurationLogicTest, EndpointsThatCannotBeListedLeaveTheDevicesButFillTheLogin) {
    // Must be set before the window opens, since the lists are filled then.
    m_backend->SetEnumAudioEndpointsResult(E_FAIL);
    m_subkey.SetAudioInputDevice(1, "Test Microphone");
    CConfigurationLogic& logic = Open();
    EXPECT_TRUE(
        m_trace.Contains("CConfigurationDlg::LoadInputDeviceList: EnumAudioEndpoints() failed"));
    // Not even "(None)" is added, so there is nothing to select and the stored device is left as
    // it was.
    EXPECT_EQ(logic.Combo(IDC_INPUT_DEVICE).GetCount(), 0);
    EXPECT_EQ(logic.LoginName(), "desk");
    EXPECT_EQ(ReadStored().inputDevice, "Test Microphone") << "nothing restored, nothing stored";
}

}  // namespace
}  // namespace nubrix::test
