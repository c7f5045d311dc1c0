/*
 * Checks CCMedia against a fake tree of hidraw nodes. Constructing a CCMedia scans the tree into
 * the global g_cmediaDevices, so devices are added first and the object is built afterwards. The
 * display names made by that scan are then the keys for finding devices, driving outputs and
 * testing availability. TakeWritten gives the bytes that reached a node, while the debug capture
 * shows what was traced.
 */
#include "logic/c_media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hid/hidraw_roots.h"
#include "tests/fakes/hidraw/fake_hidraw_tree.h"
#include "tests/logic/fake_logic_combo_box.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::CFakeHidrawTree;
using nubrix::test::ComboEntry;
using nubrix::test::DebugOutputCapture;
using nubrix::test::FakeHidDevice;
using nubrix::test::FakeLogicComboBox;
using nubrix::test::SimpleReportDescriptor;

std::string Report(std::initializer_list<int> bytes) {
    std::string report;
    for (int b : bytes) {
        report += static_cast<char>(b);
    }
    return report;
}

std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    // Only the first count entries belong to the current scan.
    for (int i = 0; i < g_cmediaDevices.count; ++i) {
        names.push_back(g_cmediaDevices.devices[i].displayName);
    }
    return names;
}

TEST(CMediaIdTest, VendorWithItsGpioProducts) {
    struct Case {
        std::uint32_t vendor;
        std::uint32_t product;
        bool match;
    };
    // Accepted are 0x000C and the range 0x0130 to 0x013F, probed at both edges. 0x1000C has the
    // right low 16 bits, so the row fails if the upper half is ignored.
    const Case cases[] = {
        {0x0D8C, 0x000C, true},   {0x0D8C, 0x0130, true},  {0x0D8C, 0x013C, true},
        {0x0D8C, 0x013F, true},   {0x0D8C, 0x0140, false}, {0x0D8C, 0x012F, false},
        {0x0D8C, 0x000D, false},  {0x0D8C, 0x0013, false}, {0x0D8D, 0x000C, false},
        {0x0D8C, 0x1000C, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCMediaHidId(c.vendor, c.product), c.match)
            << std::hex << c.vendor << ":" << c.product;
    }
}

class CMediaTest : public ::testing::Test {
protected:
    void Add(int number, const std::optional<std::string>& name, std::uint32_t product = 0x000C) {
        FakeHidDevice device;
        device.number = number;
        device.product = product;
        device.name = name;
        m_tree.Add(device);
    }

    CFakeHidrawTree m_tree;
    DebugOutputCapture m_output;
};

TEST_F(CMediaTest, ListsMatchingNodesInNodeOrder) {
    // Added out of order on purpose: the list goes by number, so node 2 comes before 10, which a
    // text sort would reverse.
    Add(10, "Tenth", 0x0139);
    Add(2, "Second", 0x000C);
    FakeHidDevice other;
    other.number = 3;
    other.vendor = 0x046D;
    other.name = "Keyboard";
    m_tree.Add(other);
    FakeHidDevice unplugged;
    unplugged.number = 4;
    unplugged.name = "Gone";
    unplugged.deviceNode = false;
    m_tree.Add(unplugged);
    // These nodes have raw uevent text: one without ids, one with the product part missing and one
    // that is valid. Only the last may be listed.
    m_tree.AddRawUevent(5, "HID_NAME=No ids\n");
    m_tree.AddRawUevent(6, "HID_ID=0003:00000D8C\nHID_NAME=Bad ids\n");
    m_tree.AddRawUevent(7, "HID_ID=0003:00000D8C:0000013E\nHID_NAME=Bare  \n");

    CCMedia cmedia;
    // From the second entry on, a name gets its one-based place in the list as a suffix. Skipped
    // nodes don't count, so node 7 is number 2, and its trailing blanks go before the suffix is
    // added.
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Second", "Bare (2)", "Tenth (3)"}));
    EXPECT_EQ(g_cmediaDevices.devices[0].devicePath, m_tree.NodePath(2));
    EXPECT_EQ(g_cmediaDevices.devices[2].devicePath, m_tree.NodePath(10));
    // Four data bytes plus one for the report number.
    EXPECT_EQ(g_cmediaDevices.devices[0].inputReportLength, 5);
    EXPECT_EQ(g_cmediaDevices.devices[0].outputReportLength, 5);

    FakeLogicComboBox combo;
    cmedia.AddToDeviceList(combo);
    EXPECT_EQ(combo.entries,
              (std::vector<ComboEntry>{{"Second", 0}, {"Bare (2)", 1}, {"Tenth (3)", 2}}));
    EXPECT_TRUE(m_output.Texts().empty());  // finding devices traces nothing
}

TEST(CMediaNameTest, ProductStringsLoseTrailingWhiteSpaceButNotTheirFirstCharacter) {
    struct Case {
        std::optional<std::string> product;
        std::string listed;
    };
    // Trimming stops at the first character, so three blanks become one and a lone tab survives. A
    // missing name is listed as empty, and 120 characters are cut to 100.
    const Case cases[] = {
        {"Audio \t ", "Audio"},
        {"   ", " "},
        {"\t", "\t"},
        {"", ""},
        {std::nullopt, ""},
        {" Lead", " Lead"},
        {std::string(120, 'x'), std::string(100, 'x')},
    };
    for (const Case& c : cases) {
        CFakeHidrawTree tree;
        FakeHidDevice device;
        device.name = c.product;
        tree.Add(device);
        CCMedia cmedia;
        ASSERT_EQ(g_cmediaDevices.count, 1);
        EXPECT_EQ(g_cmediaDevices.devices[0].displayName, c.listed)
            << (c.product ? *c.product : "(no name)");
    }
}

TEST_F(CMediaTest, NamesAreCutToOneHundredUnitsWithTheirNumber) {
    Add(0, std::string(100, 'a'));
    Add(1, std::string(98, 'b'));
    Add(2, std::string(95, 'c'));
    CCMedia cmedia;
    // The limit applies after the number is added: 98 letters plus the four characters of " (2)"
    // make 102, so the last two are lost, while 95 plus four fit.
    EXPECT_EQ(ListedNames(),
              (std::vector<std::string>{std::string(100, 'a'), std::string(98, 'b') + " (",
                                        std::string(95, 'c') + " (3)"}));
}

TEST_F(CMediaTest, AtMostTenDevicesAreListed) {
    for (int i = 0; i < 11; ++i) {
        Add(i, "Dev");
    }
    CCMedia cmedia;
    ASSERT_EQ(g_cmediaDevices.count, 10);
    EXPECT_EQ(g_cmediaDevices.devices[9].displayName, "Dev (10)");
    // Node 9 is the tenth and last entry; node 10 is left out.
    EXPECT_EQ(g_cmediaDevices.devices[9].devicePath, m_tree.NodePath(9));
}

TEST_F(CMediaTest, UnreadableCapabilitiesGiveLengthZeroAndNothingIsWritten) {
    FakeHidDevice device;
    // With no report descriptor the device is still listed, but its output length of 0 means that
    // no report can be sent.
    device.descriptor = std::nullopt;
    m_tree.Add(device);
    CCMedia cmedia;
    ASSERT_EQ(g_cmediaDevices.count, 1);
    EXPECT_EQ(g_cmediaDevices.devices[0].inputReportLength, 0);
    EXPECT_EQ(g_cmediaDevices.devices[0].outputReportLength, 0);
    cmedia.SetOutput("USB Audio Device", 0);
    EXPECT_EQ(m_tree.TakeWritten(0), "");
}

TEST(CMediaWithoutHidTest, NoClassFolderMeansNoDevices) {
    nubrix::test::TempDir dir;
    // Set by hand because no fake tree is used here, and before the scan in the CCMedia
    // constructor. The checks are all non-fatal, so the reset at the end is reached and later
    // tests don't inherit the missing folder.
    nubrix::hid::SetHidrawRoots(dir.File("missing"), dir.File("missing"));
    CCMedia cmedia;
    EXPECT_EQ(g_cmediaDevices.count, 0);
    EXPECT_FALSE(cmedia.IsDeviceAvailable("USB Audio Device"));
    cmedia.SetOutput("USB Audio Device", 0);
    EXPECT_EQ(cmedia.GetInput("USB Audio Device", 0), 0);
    nubrix::hid::ResetHidrawRoots();
}

TEST_F(CMediaTest, TwoDevicesOfOneNameAreToldApart) {
    Add(0, "T");
    Add(1, "T");
    CCMedia cmedia;
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"T", "T (2)"}));

    std::string path;
    // 0 means found. The match is exact and case-sensitive, unlike the substring test in
    // IsDeviceAvailable.
    EXPECT_EQ(cmedia.FindDevice("T (2)", &path), 0);
    EXPECT_EQ(path, m_tree.NodePath(1));
    EXPECT_EQ(cmedia.FindDevice("T", &path), 0);
    EXPECT_EQ(path, m_tree.NodePath(0));
    EXPECT_NE(cmedia.FindDevice("t", &path), 0);
    EXPECT_NE(cmedia.FindDevice("T (3)", &path), 0);

    m_output.Clear();
    EXPECT_TRUE(cmedia.IsDeviceAvailable("T (2)"));
    std::vector<std::string> lines;
    for (const std::string& text : m_output.Texts()) {
        // Cuts line ends only. For a text made of nothing else, npos + 1 wraps to 0 and gives an
        // empty string.
        lines.push_back(text.substr(0, text.find_last_not_of("\r\n") + 1));
    }
    // The search stops at the first entry, because "T" is contained in "T (2)"; the device's own
    // entry is not compared.
    EXPECT_EQ(lines, (std::vector<std::string>{"CCMedia::IsDeviceAvailable( 'T (2)' )",
                                               "Comparing against 'T'", "Match found ..."}));
}

TEST_F(CMediaTest, DeviceAvailabilityIsASubstringMatch) {
    Add(0, "USB Audio");
    Add(1, "");  // listed as " (2)"
    CCMedia cmedia;
    struct Case {
        const char* text;
        bool available;
    };
    // The listed name is looked for inside the given text, not the other way round. "(2)"
    // therefore fails, as the listed name starts with a blank, and an empty text contains neither
    // name.
    const Case cases[] = {
        {"USB Audio", true},  {"My USB Audio (left)", true},
        {"usb audio", false}, {"Phone (2) line", true},
        {"(2)", false},       {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmedia.IsDeviceAvailable(c.text), c.available) << c.text;
    }
}

TEST_F(CMediaTest, AnEmptyDisplayNameMatchesEveryText) {
    // As the first entry it gets no number and stays empty, and an empty string is found in every
    // text, even an empty one.
    Add(0, "");
    CCMedia cmedia;
    EXPECT_TRUE(cmedia.IsDeviceAvailable("anything"));
    EXPECT_TRUE(cmedia.IsDeviceAvailable(""));
}

// One output byte serves every device: a report carries all outputs driven so far.
TEST_F(CMediaTest, ReportsCarryTheSharedOutputBits) {
    Add(0, "A");
    Add(1, "B");  // listed as "B (2)"
    CCMedia cmedia;
    struct Step {
        bool set;
        const char* device;
        int n;
        int number;  // the node written
        int bits;
    };
    // Clearing bit 1 through A removes what B (2) had set, giving 0x03 to 0x01. Numbers 8 and -1
    // lie outside the byte: they change no bit, but the report is still sent.
    const Step steps[] = {
        {true, "A", 0, 0, 0x01},      {true, "B (2)", 1, 1, 0x03}, {true, "B (2)", 1, 1, 0x03},
        {false, "A", 1, 0, 0x01},     {true, "A", 7, 0, 0x81},     {true, "A", 8, 0, 0x81},
        {false, "B (2)", 0, 1, 0x80}, {false, "A", 7, 0, 0x00},    {false, "A", -1, 0, 0x00},
    };
    for (const Step& step : steps) {
        m_output.Clear();
        if (step.set) {
            cmedia.SetOutput(step.device, step.n);
        } else {
            cmedia.ClearOutput(step.device, step.n);
        }
        SCOPED_TRACE(std::string(step.set ? "set " : "clear ") + step.device + " " +
                     std::to_string(step.n));
        EXPECT_EQ(m_tree.TakeWritten(step.number), Report({0x00, 0x00, step.bits, 0xFF, 0x00}));
        // With nodes 0 and 1, this is the other one: the bits are shared, but the report goes only
        // to the named device.
        EXPECT_EQ(m_tree.TakeWritten(1 - step.number), "");
        char line[80];
        std::snprintf(line, sizeof(line),
                      "Suceeded with Write Output Report: 0x00, 0x%02x, 0xff, 0x00", step.bits);
        EXPECT_TRUE(m_output.Contains(line)) << line;
    }
}

TEST(CMediaReportTest, ReportFollowsTheDeviceReportLength) {
    struct Case {
        int outputBytes;  // without the report number
        std::string report;
    };
    // Output 2 gives 0x04. The report is as long as the device asks, plus the report number: 7
    // bytes are padded with zeros to 8, 2 cut it after the output byte, and 0 means nothing is
    // written.
    const Case cases[] = {
        {4, Report({0x00, 0x00, 0x04, 0xFF, 0x00})},
        {7, Report({0x00, 0x00, 0x04, 0xFF, 0x00, 0x00, 0x00, 0x00})},
        {2, Report({0x00, 0x00, 0x04})},
        {0, ""},
    };
    for (const Case& c : cases) {
        CFakeHidrawTree tree;
        FakeHidDevice device;
        device.descriptor = SimpleReportDescriptor(4, c.outputBytes);
        tree.Add(device);
        CCMedia cmedia;
        cmedia.SetOutput("USB Audio Device", 2);
        EXPECT_EQ(tree.TakeWritten(0), c.report) << c.outputBytes;
    }
}

TEST_F(CMediaTest, UnknownOrVanishedDeviceChangesNothing) {
    Add(0, "A");
    Add(1, "B");
    CCMedia cmedia;
    cmedia.SetOutput("a", 0);      // names are case-sensitive
    cmedia.SetOutput("A (2)", 1);  // no such device
    m_tree.Unplug(1);
    cmedia.SetOutput("B", 2);
    EXPECT_EQ(m_tree.TakeWritten(0), "");
    EXPECT_TRUE(m_output.Texts().empty());

    cmedia.SetOutput("A", 3);  // none of the failed sets left a bit behind
    // 0x08 is bit 3 alone; a bit kept from the first or second call would make it 0x09 or 0x0A.
    EXPECT_EQ(m_tree.TakeWritten(0), Report({0x00, 0x00, 0x08, 0xFF, 0x00}));
}

TEST_F(CMediaTest, AReportTheDeviceDoesNotTakeInTimeIsTracedAndDropped) {
    Add(0, "A");
    CCMedia cmedia;
    // Makes the node refuse further data until Drain, so the write below runs into its time limit.
    m_tree.Fill(0);
    cmedia.SetOutput("A", 1);
    EXPECT_TRUE(m_output.Contains("ERROR: Failed to Write Output Report. (0x00000102)"));
    m_tree.Drain(0);
    EXPECT_EQ(m_tree.TakeWritten(0), "");  // nothing of it went out later

    m_output.Clear();
    cmedia.SetOutput("A", 2);  // the timed-out change kept its bit
    // 0x02 from the timed-out call and 0x04 from this one make 0x06. A set for an unknown name, by
    // contrast, leaves no bit.
    EXPECT_EQ(m_tree.TakeWritten(0), Report({0x00, 0x00, 0x06, 0xFF, 0x00}));
    EXPECT_TRUE(m_output.Contains("Suceeded with Write Output Report: 0x00, 0x06, 0xff, 0x00"));
}

}  // namespace
