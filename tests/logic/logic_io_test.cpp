/*
 * Checks how CLogicIo turns three stored device names into slots, and those slots into combo box
 * entries, output writes and input reads. The names go into the profile first, Configure builds
 * the slots from them, and a selection of slot * 256 + line then addresses a device. Results are
 * read back from the fake module's port record, the fake HID device's reports, the fake combo
 * boxes and the captured debug output. Further tests run with the runtime and the HID devices
 * absent, to pin down what is still offered and traced then.
 */
#include "logic/logic_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/hidraw/fake_hidraw_tree.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/logic/fake_logic_combo_box.h"
#include "tests/logic/logic_test_environment.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::CFakeDaqLibrary;
using nubrix::test::CFakeHidrawTree;
using nubrix::test::CLogicProfile;
using nubrix::test::CNoDaqLibrary;
using nubrix::test::ComboEntry;
using nubrix::test::DebugOutputCapture;
using nubrix::test::FakeHidDevice;
using nubrix::test::FakeLogicComboBox;

constexpr const char* kModule = "USB-4761,BID#0";
constexpr const char* kCMedia = "USB Audio Device";

std::vector<ComboEntry> Entries(const char* format, const std::string& name, int slot, int count) {
    std::vector<ComboEntry> entries;
    for (int j = 0; j < count; ++j) {
        // Roomier than the 79 characters an entry may have, so an expected text is not shortened
        // here by accident; callers cut long names themselves.
        char text[200];
        std::snprintf(text, sizeof(text), format, j, name.c_str());
        entries.push_back({text, slot * 256 + j});
    }
    return entries;
}

// Puts the groups in the given order behind the "(None)" entry, whose data is -1. With no groups,
// that entry is the whole list.
std::vector<ComboEntry> NoneThen(std::vector<std::vector<ComboEntry>> groups) {
    std::vector<ComboEntry> entries{{"(None)", -1}};
    for (const auto& group : groups) {
        entries.insert(entries.end(), group.begin(), group.end());
    }
    return entries;
}

// The pin states go in the third byte. The brace form keeps the embedded zero bytes, so the length
// stays five.
std::string Report(int bits) {
    return std::string{0x00, 0x00, static_cast<char>(bits), static_cast<char>(0xFF), 0x00};
}

// The fake module present and one C-Media device, "USB Audio Device", plugged in.
class LogicIoTest : public ::testing::Test {
protected:
    // CLogicIo is built after the device is plugged in. It is not configured yet, since each test
    // chooses its own slots through Configure.
    void SetUp() override {
        ASSERT_NE(m_daq.State(), nullptr) << dlerror();
        m_tree.Add(FakeHidDevice{});
        m_logicIo = std::make_unique<CLogicIo>();
    }

    // Stores the names before configuring, because the slots are built from what the profile holds
    // at that moment.
    void Configure(const std::string& first, const std::string& second, const std::string& third) {
        m_profile.SetGpioDevices(first, second, third);
        m_logicIo->Configure();
    }

    FakeDaqState& Daq() { return *m_daq.State(); }

    CLogicProfile m_profile;
    CFakeDaqLibrary m_daq;
    CFakeHidrawTree m_tree;
    std::unique_ptr<CLogicIo> m_logicIo;
};

TEST_F(LogicIoTest, SelectionCombosOfferEachConfiguredSlot) {
    // "USB-4761 " has 9 characters, so these names are 99 and 100 long: the longest one that still
    // yields a slot, and the first that does not.
    const std::string longName = std::string("USB-4761 ") + std::string(90, 'n');
    const std::string tooLong = std::string("USB-4761 ") + std::string(91, 'n');
    struct Case {
        const char* name;
        std::string slots[3];
        std::vector<ComboEntry> inputs;
        std::vector<ComboEntry> outputs;
    };
    // Slots match by case and by whole C-Media name: "usb-4761" and "USB Audio" find nothing. In
    // the long-name case "Input 0 on " takes 11 of the 79 characters and "Output 0 on " takes 12,
    // leaving 68 and 67 for the name. The C-Media device offers outputs but no inputs.
    const Case cases[] = {
        {"no devices", {"", "", ""}, NoneThen({}), NoneThen({})},
        {"module in slot 2",
         {"", kModule, ""},
         NoneThen({Entries("Input %d on %s", kModule, 1, 8)}),
         NoneThen({Entries("Output %d on %s", kModule, 1, 8)})},
        {"C-Media in slot 1",
         {kCMedia, "", ""},
         NoneThen({}),
         NoneThen({Entries("Output %d on %s", kCMedia, 0, 4)})},
        {"both",
         {kCMedia, "", kModule},
         NoneThen({Entries("Input %d on %s", kModule, 2, 8)}),
         NoneThen({Entries("Output %d on %s", kCMedia, 0, 4),
                   Entries("Output %d on %s", kModule, 2, 8)})},
        {"names that match no device",
         {"(None)", "USB Audio", "usb-4761"},
         NoneThen({}),
         NoneThen({})},
        // The module's name inside a longer one; entries are cut to 79 characters.
        {"long name",
         {longName, "", ""},
         NoneThen({Entries("Input %d on %s", longName.substr(0, 79 - 11), 0, 8)}),
         NoneThen({Entries("Output %d on %s", longName.substr(0, 79 - 12), 0, 8)})},
        {"name beyond the field", {tooLong, "", ""}, NoneThen({}), NoneThen({})},
    };
    // The same CLogicIo is reconfigured for each case, so slots left over from the case before
    // would show up as extra entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.slots[0], c.slots[1], c.slots[2]);
        FakeLogicComboBox inputs;
        FakeLogicComboBox outputs;
        m_logicIo->FillInputCombo(inputs, -1);
        m_logicIo->FillOutputCombo(outputs, -1);
        EXPECT_EQ(inputs.entries, c.inputs);
        EXPECT_EQ(outputs.entries, c.outputs);
        // The stored selection -1 belongs to "(None)", the first entry.
        EXPECT_EQ(inputs.selected, 0);
        EXPECT_EQ(outputs.selected, 0);
        // A combo with nothing but "(None)" offers no choice and is disabled.
        EXPECT_EQ(inputs.enabled, c.inputs.size() > 1);
        EXPECT_EQ(outputs.enabled, c.outputs.size() > 1);
    }
}

TEST_F(LogicIoTest, StoredSelectionPicksItsEntry) {
    Configure(kCMedia, kModule, "");
    struct Case {
        std::int32_t stored;
        int outputEntry;
        int inputEntry;
    };
    const Case cases[] = {
        {-1, 0, 0},   {0, 1, 0}, {3, 4, 0},   {256, 5, 1},
        {263, 12, 8}, {4, 0, 0}, {264, 0, 0}, {512, 0, 0},
    };
    for (const Case& c : cases) {
        FakeLogicComboBox outputs;
        FakeLogicComboBox inputs;
        m_logicIo->FillOutputCombo(outputs, c.stored);
        m_logicIo->FillInputCombo(inputs, c.stored);
        EXPECT_EQ(outputs.selected, c.outputEntry) << c.stored;
        EXPECT_EQ(inputs.selected, c.inputEntry) << c.stored;
    }
}

TEST_F(LogicIoTest, ConfigureTracesEachNamedSlotAndStartsAfresh) {
    // Created before Configure, whose traces it has to catch.
    DebugOutputCapture output;
    Configure(kModule, "", "Unplugged device");
    EXPECT_TRUE(output.Contains("GPIO 0 configured for USB-4761,BID#0"));
    // A named slot is traced even when no such device is present; the empty slot between them
    // leaves no trace.
    EXPECT_TRUE(output.Contains("GPIO 2 configured for Unplugged device"));
    EXPECT_FALSE(output.Contains("GPIO 1 configured"));

    // Selection 0 now addresses the C-Media device in slot 0.
    Configure(kCMedia, "", "");
    m_logicIo->SetOutput(0);
    // Slot 0 held the module until now. Had it survived the second Configure, this write would
    // have landed on its port.
    EXPECT_TRUE(Daq().writes.empty());
    EXPECT_EQ(m_tree.TakeWritten(0), Report(0x01));
}

TEST_F(LogicIoTest, OutputsReachTheDeviceOfTheirSlot) {
    Configure(kCMedia, kModule, "");
    struct Step {
        bool set;
        std::int32_t selection;
        std::vector<std::uint8_t> moduleWrites;  // module writes so far
        std::string report;                      // written by this step to the C-Media device
    };
    const Step steps[] = {
        {true, 256, {0x01}, ""},
        {true, 263, {0x01, 0x81}, ""},
        {true, 264, {0x01, 0x81}, ""},  // bit 8: the module has 8 outputs
        {true, 0, {0x01, 0x81}, Report(0x01)},
        {true, 5, {0x01, 0x81}, Report(0x21)},  // not held to the 4 outputs
        {true, 8, {0x01, 0x81}, Report(0x21)},  // no such pin, still a report
        {true, 512, {0x01, 0x81}, ""},          // slot 3 holds nothing
        {true, 768, {0x01, 0x81}, ""},          // no slot 4
        {true, -1, {0x01, 0x81}, ""},
        {false, 256, {0x01, 0x81, 0x80}, ""},
        {false, 5, {0x01, 0x81, 0x80}, Report(0x01)},
        {false, 263, {0x01, 0x81, 0x80, 0x00}, ""},
    };
    for (const Step& step : steps) {
        if (step.set) {
            m_logicIo->SetOutput(step.selection);
        } else {
            m_logicIo->ClearOutput(step.selection);
        }
        const std::string name = (step.set ? "set " : "clear ") + std::to_string(step.selection);
        EXPECT_EQ(Daq().writes, step.moduleWrites) << name;
        // Taking the report also empties the record, which is why this column holds one step's
        // output while the module column adds up.
        EXPECT_EQ(m_tree.TakeWritten(0), step.report) << name;
    }
}

TEST_F(LogicIoTest, InputsAreReadFromTheModuleOnly) {
    Configure(kCMedia, kModule, "");
    Daq().inputPort = 0x85;
    struct Case {
        std::int32_t selection;
        int value;
        int reads;  // module reads so far
    };
    // The read count stops at 4: a line beyond the module, the C-Media slot, an empty slot and -1
    // all give 0 without touching the module.
    const Case cases[] = {
        {256, 1, 1}, {257, 0, 2}, {258, 1, 3}, {263, 1, 4},
        {264, 0, 4}, {0, 0, 4},   {512, 0, 4}, {-1, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_logicIo->ReadInput(c.selection), c.value) << c.selection;
        EXPECT_EQ(Daq().reads, c.reads) << c.selection;
    }
}

TEST_F(LogicIoTest, GpioDeviceComboListsEveryDevice) {
    FakeHidDevice second;
    second.number = 1;
    m_tree.Add(second);
    m_logicIo.reset();  // one manager at a time: the module's controls are global
    m_logicIo = std::make_unique<CLogicIo>();
    struct Case {
        const char* stored;
        int selected;
    };
    // The stored name is found regardless of case here, unlike the slot names given to Configure.
    // An unknown name selects "(None)".
    const Case cases[] = {
        {"", 0}, {"(None)", 0}, {kModule, 1}, {"usb audio device (2)", 3}, {"Gone", 0},
    };
    for (const Case& c : cases) {
        FakeLogicComboBox combo;
        m_logicIo->FillGpioDeviceCombo(combo, c.stored);
        // The data is an index within the kind of device, so it starts again at 0 for the first
        // C-Media device. The second of two equal names gets a number to tell them apart.
        EXPECT_EQ(combo.entries,
                  (std::vector<ComboEntry>{
                      {"(None)", -1}, {kModule, 0}, {kCMedia, 0}, {"USB Audio Device (2)", 1}}));
        EXPECT_EQ(combo.selected, c.selected) << c.stored;
    }
}

TEST(LogicProtocolComboTest, OffersTheFourProtocols) {
    CNoDaqLibrary noRuntime;
    CFakeHidrawTree noDevices;
    CLogicIo logicIo;
    struct Case {
        const char* stored;
        int selected;
    };
    // A protocol name has to match in case as well, so the lower-case one selects "(None)".
    const Case cases[] = {
        {"", 0},
        {"(None)", 0},
        {"Standard (Activation/In-Use Tally)", 1},
        {"Type A Telephone Interface", 2},
        {"Type B Telephone Interface", 3},
        {"type b telephone interface", 0},
    };
    for (const Case& c : cases) {
        FakeLogicComboBox combo;
        logicIo.FillLogicProtocolCombo(combo, c.stored);
        EXPECT_EQ(combo.Texts(), (std::vector<std::string>{
                                     "(None)", "Standard (Activation/In-Use Tally)",
                                     "Type A Telephone Interface", "Type B Telephone Interface"}));
        EXPECT_EQ(combo.selected, c.selected) << c.stored;
    }
}

// Neither the DAQ runtime nor any HID device: the features are simply not there.
TEST(LogicIoWithoutDevicesTest, NothingIsOfferedAndNothingFails) {
    CLogicProfile profile;
    CNoDaqLibrary noRuntime;
    CFakeHidrawTree noDevices;
    CLogicIo logicIo;
    profile.SetGpioDevices(kCMedia, "", "");
    logicIo.Configure();

    FakeLogicComboBox devices;
    logicIo.FillGpioDeviceCombo(devices, kModule);
    EXPECT_EQ(devices.entries, (std::vector<ComboEntry>{{"(None)", -1}}));
    EXPECT_EQ(devices.selected, 0);
    FakeLogicComboBox outputs;
    logicIo.FillOutputCombo(outputs, 0);
    // The profile names a C-Media device, but with none plugged in its slot adds no outputs and
    // only "(None)" remains.
    EXPECT_EQ(outputs.GetCount(), 1);
    EXPECT_FALSE(outputs.enabled);

    // Capturing begins after Configure, so the configuration traces do not count and the list must
    // stay empty.
    DebugOutputCapture output;
    logicIo.SetOutput(0);
    logicIo.ClearOutput(0);
    EXPECT_EQ(logicIo.ReadInput(0), 0);
    EXPECT_TRUE(output.Texts().empty());
}

// A module named in the profile but absent: its slot exists, reads give 0 without a
// word, and each write reports the missing device.
TEST(LogicIoWithoutDevicesTest, AnAbsentModuleStillHasItsSlot) {
    CLogicProfile profile;
    CNoDaqLibrary noRuntime;
    CFakeHidrawTree noDevices;
    CLogicIo logicIo;
    profile.SetGpioDevices(kModule, "", "");
    logicIo.Configure();

    FakeLogicComboBox inputs;
    logicIo.FillInputCombo(inputs, -1);
    // "(None)" and the module's eight inputs, present though the module is not.
    EXPECT_EQ(inputs.GetCount(), 9);

    // Created only now, to leave out what Configure traced.
    DebugOutputCapture output;
    EXPECT_EQ(logicIo.ReadInput(3), 0);
    EXPECT_TRUE(output.Texts().empty());
    logicIo.SetOutput(3);
    logicIo.ClearOutput(3);
    logicIo.SetOutput(8);  // beyond the module: not even attempted
    ASSERT_EQ(output.Texts().size(), 2u);
    EXPECT_TRUE(output.Contains("[Advantech]: ERROR: Attempt to write to invalid device!"));
}

}  // namespace
