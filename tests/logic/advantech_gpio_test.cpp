/*
 * Checks CAdvantechGpio against a fake runtime library whose shared state records selections,
 * reads, writes and disposals. The module is selected while the CAdvantechGpio object is being
 * constructed, so the fake library has to be in place, with its results set, before that. The
 * fixture covers the normal case through its member order; the construction tests build both
 * objects by hand to vary the results or leave the runtime out.
 */
#include "logic/advantech_gpio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/logic/fake_daq_library.h"
#include "tests/logic/fake_logic_combo_box.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::CFakeDaqLibrary;
using nubrix::test::CNoDaqLibrary;
using nubrix::test::DebugOutputCapture;
using nubrix::test::FakeLogicComboBox;

// Counts as a failure, while 0xDFFFFFFF, one lower, is accepted as a warning in the construction
// test.
constexpr AdxErrorCode kFailure = 0xE0000000u;

std::u16string Description(const AdxDeviceInformation& device) {
    return std::u16string(device.description);
}

class AdvantechGpioTest : public ::testing::Test {
protected:
    // A fatal check, because Fake() dereferences this pointer in every test.
    void SetUp() override { ASSERT_NE(m_library.State(), nullptr) << dlerror(); }
    void TearDown() override { m_gpio.Release(); }

    FakeDaqState& Fake() { return *m_library.State(); }

    // Declared before m_gpio so that the fake runtime is there when the module's constructor runs
    // and outlives it at the end.
    CFakeDaqLibrary m_library;
    CAdvantechGpio m_gpio;
};

TEST_F(AdvantechGpioTest, SelectsTheModuleOnBothControlsAndWritesNothing) {
    ASSERT_EQ(Fake().diSelected.size(), 1u);
    ASSERT_EQ(Fake().doSelected.size(), 1u);
    for (const AdxDeviceInformation& device : {Fake().diSelected[0], Fake().doSelected[0]}) {
        EXPECT_EQ(device.deviceNumber, -1);
        EXPECT_EQ(device.accessMode, 2);
        EXPECT_EQ(device.moduleIndex, 0);
        EXPECT_EQ(Description(device), u"USB-4761,BID#0");
    }
    EXPECT_EQ(m_gpio.Open(), S_OK);
    // Neither construction nor Open may touch the outputs.
    EXPECT_TRUE(Fake().writes.empty());

    FakeLogicComboBox combo;
    m_gpio.AddToDeviceList(combo);
    EXPECT_EQ(combo.entries, (std::vector<nubrix::test::ComboEntry>{{"USB-4761,BID#0", 0}}));
}

// Every change sends the whole output byte.
TEST_F(AdvantechGpioTest, OutputChangesWriteTheWholeByte) {
    struct Step {
        bool set;
        int n;
        std::uint8_t written;
    };
    // Bits add up and drop out of one byte: 0x08, then 0x08 | 0x20 = 0x28, then 0x20 once bit 3 is
    // cleared. Setting bit 7 twice, or clearing bit 6 that was not set, still sends the unchanged
    // 0xA1.
    const Step steps[] = {
        {true, 3, 0x08}, {true, 5, 0x28}, {false, 3, 0x20}, {true, 0, 0x21},
        {true, 7, 0xA1}, {true, 7, 0xA1}, {false, 6, 0xA1}, {false, 0, 0xA0},
    };
    std::vector<std::uint8_t> expected;
    for (const Step& step : steps) {
        if (step.set) {
            m_gpio.SetOutput(step.n);
        } else {
            m_gpio.ClearOutput(step.n);
        }
        expected.push_back(step.written);
        // Comparing the whole history catches a skipped write as well as an extra one.
        EXPECT_EQ(Fake().writes, expected) << (step.set ? "set " : "clear ") << step.n;
    }
    EXPECT_TRUE(Fake().portRangeOk);
}

TEST_F(AdvantechGpioTest, InputsReadTheModuleEachTime) {
    struct Case {
        std::uint8_t port;
        int n;
        int expected;
    };
    const Case cases[] = {
        {0x05, 0, 1}, {0x05, 1, 0}, {0x05, 2, 1}, {0x80, 7, 1}, {0x80, 6, 0}, {0x00, 0, 0},
    };
    int reads = 0;
    for (const Case& c : cases) {
        Fake().inputPort = c.port;
        EXPECT_EQ(m_gpio.GetInput(c.n), c.expected) << "port " << int(c.port) << " bit " << c.n;
        // Exactly one read per call: the input is not answered from a stored value while reading
        // works.
        EXPECT_EQ(Fake().reads, ++reads);
    }
    EXPECT_TRUE(Fake().portRangeOk);
}

TEST_F(AdvantechGpioTest, FailedTransfersAreDroppedSilently) {
    Fake().inputPort = 0x04;
    EXPECT_EQ(m_gpio.GetInput(2), 1);

    DebugOutputCapture output;
    Fake().readResult = kFailure;
    Fake().inputPort = 0x00;
    // The port now holds 0x00, but the failed read leaves the stored 0x04 in place, so bit 2 is
    // still 1.
    EXPECT_EQ(m_gpio.GetInput(2), 1);  // the last state stays
    Fake().writeResult = kFailure;
    m_gpio.SetOutput(1);
    m_gpio.SetOutput(2);
    // The first write fails, yet bit 1 stays in the output byte: the next one sends 0x02 | 0x04 =
    // 0x06.
    EXPECT_EQ(Fake().writes, (std::vector<std::uint8_t>{0x02, 0x06}));
    EXPECT_TRUE(output.Texts().empty());
}

TEST_F(AdvantechGpioTest, ReleaseDisposesBothControls) {
    m_gpio.Release();
    EXPECT_EQ(Fake().diDisposed, 1);
    EXPECT_EQ(Fake().doDisposed, 1);
    EXPECT_EQ(m_gpio.Open(), E_FAIL);
    m_gpio.Release();
    // A second Release finds nothing left to dispose.
    EXPECT_EQ(Fake().diDisposed, 1);
}

// How much of the module the construction leaves, by runtime and selection results.
TEST(AdvantechGpioConstructionTest, ModuleIsPresentOnlyWithBothControls) {
    struct Case {
        const char* name;
        const char* library;
        AdxErrorCode diSelect;
        AdxErrorCode doSelect;
        int diCreated;
        int doCreated;
        HRESULT open;
        std::size_t writesOfOneSet;  // reaching the runtime
    };
    // The input control comes first: if selecting it fails, no output control is created and the
    // module is absent. A failed output selection, by contrast, keeps both controls, so Open
    // succeeds and a write reaches the runtime.
    const Case cases[] = {
        {"complete", NUBRIX_FAKE_DAQ_LIBRARY, 0, 0, 1, 1, S_OK, 1},
        {"warning results", NUBRIX_FAKE_DAQ_LIBRARY, 0xDFFFFFFFu, 0xDFFFFFFFu, 1, 1, S_OK, 1},
        {"input selection fails", NUBRIX_FAKE_DAQ_LIBRARY, kFailure, 0, 1, 0, E_FAIL, 0},
        {"output selection fails", NUBRIX_FAKE_DAQ_LIBRARY, 0, kFailure, 1, 1, S_OK, 1},
        {"no output calls", NUBRIX_FAKE_DAQ_DI_ONLY_LIBRARY, 0, 0, 1, 0, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeDaqLibrary library(c.library);
        ASSERT_NE(library.State(), nullptr) << dlerror();
        // Set before the constructor below, which already uses them.
        library.State()->diSelectResult = c.diSelect;
        library.State()->doSelectResult = c.doSelect;
        CAdvantechGpio gpio;
        EXPECT_EQ(library.State()->diCreated, c.diCreated);
        EXPECT_EQ(library.State()->doCreated, c.doCreated);
        EXPECT_EQ(gpio.Open(), c.open);
        FakeLogicComboBox combo;
        gpio.AddToDeviceList(combo);
        EXPECT_EQ(combo.GetCount(), c.open == S_OK ? 1 : 0);

        DebugOutputCapture output;
        gpio.SetOutput(0);
        EXPECT_EQ(library.State()->writes.size(), c.writesOfOneSet);
        // A write either reaches the runtime or is traced as an error, and not both.
        EXPECT_EQ(output.Contains("[Advantech]: ERROR: Attempt to write to invalid device!"),
                  c.writesOfOneSet == 0);
        gpio.Release();
        // Every control that was created is disposed, even when its selection failed.
        EXPECT_EQ(library.State()->diDisposed, c.diCreated);
        EXPECT_EQ(library.State()->doDisposed, c.doCreated);
    }
}

TEST(AdvantechGpioConstructionTest, WithoutTheRuntimeTheModuleIsAbsent) {
    CNoDaqLibrary noRuntime;
    CAdvantechGpio gpio;
    EXPECT_EQ(gpio.Open(), E_FAIL);
    FakeLogicComboBox combo;
    gpio.AddToDeviceList(combo);
    EXPECT_EQ(combo.GetCount(), 0);

    DebugOutputCapture output;
    gpio.SetOutput(4);
    gpio.ClearOutput(4);
    EXPECT_EQ(gpio.GetInput(0), 0);
    // One trace for each of the three calls, and the input reads as 0.
    EXPECT_EQ(output.Texts().size(), 3u);
    EXPECT_TRUE(output.Contains("[Advantech]: ERROR: Attempt to write to invalid device!"));
    EXPECT_TRUE(output.Contains("[Advantech]: ERROR: Attempt to read invalid device!"));
    gpio.Release();
}

}  // namespace
