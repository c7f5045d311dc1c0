#include "logic/interface_logic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/hidraw/fake_hidraw_tree.h"
#include "tests/logic/fake_daq_library.h"
#include "tests/logic/logic_test_environment.h"

namespace {

using nubrix::test::CFakeDaqLibrary;
using nubrix::test::CFakeHidrawTree;
using nubrix::test::CLogicProfile;
using nubrix::test::CNoDaqLibrary;
using nubrix::test::FakeHidDevice;

constexpr const char* kModule = "USB-4761,BID#0";
constexpr const char* kCMedia = "USB Audio Device";

// Expected report to the C-Media device, with the pin states in the third byte. The braces choose
// the initializer-list constructor, which keeps the zero bytes; a C string would end at the first
// one.
std::string Report(int bits) {
    return std::string{0x00, 0x00, static_cast<char>(bits), static_cast<char>(0xFF), 0x00};
}

TEST(InterfaceLogicRecordTest, StartsUnconfiguredAndInactive) {
    CNoDaqLibrary noRuntime;
    CFakeHidrawTree noDevices;
    CLogicIo logicIo;
    CInterfaceLogic logic(logicIo);
    // The range runs one past each end of the entries 0 and 1, so an index outside them must
    // answer false as well.
    for (int i = -1; i <= 2; ++i) {
        EXPECT_FALSE(logic.IsInputConfigured(i));
        EXPECT_FALSE(logic.IsOutputConfigured(i));
        EXPECT_FALSE(logic.IsInputActive(i));
        EXPECT_FALSE(logic.IsOutputActive(i));
    }
    // No device exists here, yet both valid selections count as configured: that depends on the
    // selection alone.
    logic.SetOutputSelection(1, 0);
    logic.SetInputSelection(0, 256);
    logic.SetInputSelection(2, 3);  // no such entry
    EXPECT_FALSE(logic.IsOutputConfigured(0));
    EXPECT_TRUE(logic.IsOutputConfigured(1));
    EXPECT_TRUE(logic.IsInputConfigured(0));
    EXPECT_FALSE(logic.IsInputConfigured(1));
}

// Slot 0 is a C-Media device, slot 1 the module; the record's output 0 drives the
// module's output 2 and its output 1 the C-Media device's output 1.
class InterfaceLogicTest : public ::testing::Test {
protected:
    // Order matters: the HID device is plugged in before CLogicIo is built, and the names are
    // stored before Configure reads them. A failed ASSERT here keeps the test body from running
    // without a fake state.
    void SetUp() override {
        ASSERT_NE(m_daq.State(), nullptr) << dlerror();
        m_tree.Add(FakeHidDevice{});
        m_logicIo = std::make_unique<CLogicIo>();
        m_profile.SetGpioDevices(kCMedia, kModule, "");
        m_logicIo->Configure();
        m_logic = std::make_unique<CInterfaceLogic>(*m_logicIo);
    }

    FakeDaqState& Daq() { return *m_daq.State(); }

    CLogicProfile m_profile;
    CFakeDaqLibrary m_daq;
    CFakeHidrawTree m_tree;
    // Declared ahead of m_logic, which is built on it, so that m_logic is destroyed first.
    std::unique_ptr<CLogicIo> m_logicIo;
    std::unique_ptr<CInterfaceLogic> m_logic;
};

TEST_F(InterfaceLogicTest, OutputOperationsDriveTheDevicesAndFollowTheStates) {
    m_logic->SetOutputSelection(0, 256 + 2);
    m_logic->SetOutputSelection(1, 1);
    enum Op { kSet, kClear, kToggle, kRelease };
    struct Step {
        Op op;
        std::vector<std::uint8_t> moduleWrites;  // written by this step
        std::string report;                      // likewise, to the C-Media device
        bool active;                             // both outputs' state after it
    };
    // The steps build on each other. A repeated set or clear writes again, whereas a release
    // writes only while the outputs are active, as the second and seventh steps show.
    const Step steps[] = {
        {kClear, {0x00}, Report(0x00), false},  // as at binding: cleared though idle
        {kRelease, {}, "", false},              // nothing driven, nothing written
        {kSet, {0x04}, Report(0x02), true},
        {kSet, {0x04}, Report(0x02), true},
        {kToggle, {0x00}, Report(0x00), false},
        {kToggle, {0x04}, Report(0x02), true},
        {kRelease, {0x00}, Report(0x00), false},
        {kToggle, {0x04}, Report(0x02), true},
        {kClear, {0x00}, Report(0x00), false},
        {kClear, {0x00}, Report(0x00), false},
    };
    const char* names[] = {"set", "clear", "toggle", "release"};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        // Emptied before the operation, so the comparison below sees only this step's bytes.
        Daq().writes.clear();
        switch (step.op) {
            case kSet:
                m_logic->SetOutputs();
                break;
            case kClear:
                m_logic->ClearOutputs();
                break;
            case kToggle:
                m_logic->ToggleOutputs();
                break;
            case kRelease:
                m_logic->ReleaseOutputs();
                break;
        }
        SCOPED_TRACE("step " + std::to_string(i) + ": " + names[step.op]);
        EXPECT_EQ(Daq().writes, step.moduleWrites);
        EXPECT_EQ(m_tree.TakeWritten(0), step.report);
        EXPECT_EQ(m_logic->IsOutputActive(0), step.active);
        EXPECT_EQ(m_logic->IsOutputActive(1), step.active);
    }
}

TEST_F(InterfaceLogicTest, OnlyConfiguredOutputsAreTouched) {
    m_logic->SetOutputSelection(1, 256 + 7);
    m_logic->SetOutputs();
    m_logic->ToggleOutputs();
    m_logic->ToggleOutputs();
    EXPECT_EQ(Daq().writes, (std::vector<std::uint8_t>{0x80, 0x00, 0x80}));
    EXPECT_FALSE(m_logic->IsOutputActive(0));
    EXPECT_TRUE(m_logic->IsOutputActive(1));
    EXPECT_EQ(m_tree.TakeWritten(0), "");
}

// States follow the requests even where the selection addresses nothing.
TEST_F(InterfaceLogicTest, StatesFollowRequestsForSelectionsWithoutADevice) {
    m_logic->SetOutputSelection(0, 512);  // slot 3 holds nothing
    m_logic->SetOutputSelection(1, 256 + 8);
    m_logic->SetOutputs();
    EXPECT_TRUE(m_logic->IsOutputActive(0));
    EXPECT_TRUE(m_logic->IsOutputActive(1));
    EXPECT_TRUE(Daq().writes.empty());
}

TEST_F(InterfaceLogicTest, PollReportsChangedInputs) {
    m_logic->SetInputSelection(0, 256 + 0);
    m_logic->SetInputSelection(1, 256 + 3);
    struct Step {
        std::uint8_t port;
        bool toggleSimulate;
        bool changed;
        bool active0;
        bool active1;
    };
    // Inputs 0 and 1 watch port bits 0x01 and 0x08. Simulation forces both active rather than
    // inverting them: port 0x09 in the sixth step still reads active and brings no change.
    // Switching it off with port 0x00 then drops both.
    const Step steps[] = {
        {0x00, false, false, false, false}, {0x01, false, true, true, false},
        {0x01, false, false, true, false},  {0x08, false, true, false, true},
        {0x00, true, true, true, true},     {0x09, false, false, true, true},
        {0x00, true, true, false, false},   {0x09, false, true, true, true},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        Daq().inputPort = step.port;
        if (step.toggleSimulate) {
            m_logic->ToggleSimulate();
        }
        EXPECT_EQ(m_logic->PollInputs(), step.changed) << "step " << i;
        EXPECT_EQ(m_logic->IsInputActive(0), step.active0) << "step " << i;
        EXPECT_EQ(m_logic->IsInputActive(1), step.active1) << "step " << i;
    }
    // Two reads for each of the eight steps, 16 in all, so the module is read even while
    // simulation is on.
    EXPECT_EQ(Daq().reads, 2 * static_cast<int>(std::size(steps)));
}

TEST(InterfaceLogicSimulateTest, SimulatedInputOnAnAbsentModule) {
    CLogicProfile profile;
    CNoDaqLibrary noRuntime;
    CFakeHidrawTree noDevices;
    CLogicIo logicIo;
    profile.SetGpioDevices(kModule, "", "");
    logicIo.Configure();
    CInterfaceLogic logic(logicIo);
    logic.SetInputSelection(0, 0);

    EXPECT_FALSE(logic.PollInputs());
    logic.ToggleSimulate();
    // The absent module reads 0, so the change comes from simulation alone, and it reaches only
    // the configured input 0.
    EXPECT_TRUE(logic.PollInputs());
    EXPECT_TRUE(logic.IsInputActive(0));
    EXPECT_FALSE(logic.IsInputActive(1));
    // A second poll under the same conditions reports no change, because the first one already
    // took over the new state.
    EXPECT_FALSE(logic.PollInputs());
    logic.ToggleSimulate();
    EXPECT_TRUE(logic.PollInputs());
    EXPECT_FALSE(logic.IsInputActive(0));
}

}  // namespace
