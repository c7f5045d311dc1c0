// Calls through a logged-in interface whose audio device is a telephone channel of the
// fake Dialogic runtime and whose logic outputs sit on the fake USB-4761: the server's
// call notifications drive the outputs and the line, and the line's states reach the
// server through the 100 ms poll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "logic/telephone_channel.h"
#include "logic/telephone_interface.h"
#include "platform/dialogic/dialogic_runtime.h"
#include "platform/win32/time.h"
#include "tests/client/client_fixture.h"
#include "tests/fakes/dialogic/fake_dialogic.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr const char* kChannel = "dxxxB1C1";
constexpr const char* kCallerId = "5551234";
constexpr std::uint16_t kAudioStatistics = 1005;
constexpr std::uint16_t kClientStatus = 1004;
constexpr std::uint16_t kLineState = 1013;
constexpr std::uint16_t kCallerIdOn = 1014;
constexpr std::uint16_t kCallerIdOff = 1015;
constexpr std::uint16_t kReleaseSelector = 1009;
constexpr int kModuleOutput2 = 2;  // slot 0, bit 2

class CallTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        fake_dialogic::Reset();
        ASSERT_TRUE(nubrix::dialogic::SetRuntimeLibraryFolder(NUBRIX_FAKE_DIALOGIC_DIR));
        fake_dialogic::ChannelScript channel;
        channel.name = kChannel;
        channel.callerId = kCallerId;
        fake_dialogic::BoardScript board;
        board.channels.push_back(channel);
        fake_dialogic::AddVoiceBoard(board);
        m_telephone = std::make_unique<CTelephoneInterface>();
        ASSERT_EQ(m_telephone->Initialize(), 0);

        g_appProfile.SetGpioDevice(0, "USB-4761,BID#0");
        m_logicIo->Configure();
        CDeviceRegistry subkey(0);
        subkey.SetLogicOutput(0, kModuleOutput2);
        subkey.SetAudioInputDevice(1, "Dialogic Telephone Interface");
        subkey.SetAudioInputConnector(1, kChannel);
        MakeTelephoneClient();
    }

    void TearDown() override {
        m_server.JoinScript();
        if (m_client) {
            m_client->Disconnect();
        }
        m_client.reset();
        fake_dialogic::EndWaits();
        m_telephone.reset();
        fake_dialogic::Reset();
        nubrix::dialogic::SetRuntimeLibraryFolder("");
        ClientFixture::TearDown();
    }

    void MakeTelephoneClient() {
        m_client.reset();
        CClientDevices devices = Devices();
        devices.telephone = m_telephone.get();
        m_client = std::make_unique<CClient>(devices);
        m_client->Initialize(0);
        m_driver = std::make_unique<MainWindowDriver>(*m_client);
        m_client->SetParentWindow(m_driver.get());
    }

    fake_dialogic::DeviceRecord Device() const {
        return fake_dialogic::Device(fake_dialogic::HandleOf(kChannel))
            .value_or(fake_dialogic::DeviceRecord{});
    }

    // The server's messages so far have been handled, and what the connection thread
    // did for them is seen here: the client takes the counter after them, and the status
    // it sends after that comes through the socket.
    void Barrier() {
        ++m_barrier;
        m_server.Send(kAudioStatistics, PayloadBuilder().U32(m_barrier).U32(0).Get());
        ASSERT_TRUE(WaitUntil([&] { return m_client->GetSendPacketsReceived() == m_barrier; },
                              std::chrono::seconds(10)));
        const std::size_t statuses = FramesOf(m_server, kClientStatus, 0, 0).size();
        nubrix::win32::AdvanceTickCount(CServerConnectionLoginSubHandler::kStatusIntervalMs);
        ASSERT_EQ(FramesOf(m_server, kClientStatus, statuses + 1).size(), statuses + 1);
    }

    void PanelCall(std::uint16_t id, std::int16_t panel) {
        m_server.Send(id, PayloadBuilder().I16(panel).Get());
        Barrier();
    }

    // Ticks the main window until the server has count frames of the id.
    std::vector<Frame> TickUntilFrames(std::uint16_t id, std::size_t count) {
        std::vector<Frame> frames;
        WaitUntil(
            [&] {
                m_driver->Tick();
                frames = FramesOf(m_server, id, count, 20);
                return frames.size() >= count;
            },
            std::chrono::seconds(10));
        return frames;
    }

    static std::uint8_t LineCode(const Frame& frame) {
        return static_cast<std::uint8_t>(frame.payload.at(2));
    }

    std::unique_ptr<CTelephoneInterface> m_telephone;
    DWORD m_barrier = 0;
};

TEST_F(CallTest, FirstCallSetsOutputsAndSeizesLastOneClearsAndReleases) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    ASSERT_TRUE(m_client->IsTelephoneInput());
    ASSERT_NE(m_client->GetTelephoneChannel(), nullptr);
    EXPECT_TRUE(Device().open);
    m_daq.State()->writes.clear();

    const struct {
        std::uint16_t id;
        std::int16_t panel;
        std::vector<std::uint8_t> writes;
        int hook;
    } steps[] = {
        {4000, 3, {0x04}, DX_OFFHOOK},  // the first call: outputs on, line seized
        {4000, 4, {}, DX_OFFHOOK},      // a second panel
        {4000, 3, {}, DX_OFFHOOK},      // the first one again counts once
        {4001, 3, {}, DX_OFFHOOK},      // one panel still calls
        {4000, kClientId, {}, DX_OFFHOOK},
        {4001, 4, {0x00}, DX_ONHOOK},  // the last one: outputs off, line released
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.id) + " from " + std::to_string(step.panel));
        m_daq.State()->writes.clear();
        PanelCall(step.id, step.panel);
        EXPECT_EQ(m_daq.State()->writes, step.writes);
        EXPECT_EQ(m_client->GetLogic().IsOutputActive(0), step.hook == DX_OFFHOOK);
        EXPECT_TRUE(
            WaitUntil([&] { return Device().hook == step.hook; }, std::chrono::seconds(10)));
    }
}

TEST_F(CallTest, RingWithCallerIdUnansweredThenAnsweredAndHungUp) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    const int handle = fake_dialogic::HandleOf(kChannel);

    // Rings, unanswered: caller ID and ringing, then both end.
    fake_dialogic::Ring(handle);
    fake_dialogic::Ring(handle);
    std::vector<Frame> callerId = TickUntilFrames(kCallerIdOn, 1);
    ASSERT_EQ(callerId.size(), 1u);
    EXPECT_EQ(callerId[0].payload.substr(0, 8), std::string(kCallerId) + '\0');
    std::vector<Frame> lines = TickUntilFrames(kLineState, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Le16At(lines[0].payload, 0), kClientId);
    EXPECT_EQ(LineCode(lines[0]), 0);
    fake_dialogic::RingOff(handle);
    EXPECT_EQ(TickUntilFrames(kCallerIdOff, 1).size(), 1u);
    lines = TickUntilFrames(kLineState, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(LineCode(lines[1]), 1);

    // Rings again and a panel's call answers it: ringing ends as the line goes off
    // hook and connects; then the far end hangs up and the line is released.
    fake_dialogic::Ring(handle);
    fake_dialogic::Ring(handle);
    ASSERT_EQ(TickUntilFrames(kLineState, 3).size(), 3u);
    PanelCall(4000, 3);
    ASSERT_EQ(TickUntilFrames(kLineState, 5).size(), 5u);
    fake_dialogic::LoopCurrentOff(handle);
    const std::vector<Frame> released = TickUntilFrames(kReleaseSelector, 1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].payload, PayloadBuilder().I16(-1).I16(kClientId).U8(1).U8(0).Get());
    FramesOf(m_server, kLineState, 7, 300);

    // Everything the line sent, in order: caller ID on and off as text, line states as
    // their codes.
    std::vector<std::string> sent;
    for (const Frame& frame : m_received) {
        if (frame.id == kLineState) {
            sent.push_back("line " + std::to_string(LineCode(frame)));
        } else if (frame.id == kCallerIdOn) {
            sent.push_back("caller on");
        } else if (frame.id == kCallerIdOff) {
            sent.push_back("caller off");
        } else if (frame.id == kReleaseSelector) {
            sent.push_back("release");
        }
    }
    ASSERT_EQ(sent.size(), 11u);
    const std::vector<std::string> unanswered(sent.begin(), sent.begin() + 6);
    EXPECT_EQ(unanswered, (std::vector<std::string>{"caller on", "line 0", "caller off", "line 1",
                                                    "caller on", "line 0"}));
    // The poll may see the answer as off hook, then connected (the caller ID ends with
    // the ring), or as connected at once (it ends with the release).
    const std::vector<std::string> answered(sent.begin() + 6, sent.end());
    EXPECT_THAT(answered,
                ::testing::AnyOf(
                    ::testing::ElementsAre("caller off", "line 1", "line 2", "line 3", "release"),
                    ::testing::ElementsAre("line 1", "line 2", "line 3", "caller off", "release")));
    EXPECT_TRUE(m_trace.Contains("Phone connection state changed: Was 1 ... Is 0."));
}

TEST_F(CallTest, FailedStartClosesTheChannelItOpened) {
    m_backend->SetEnumAudioEndpointsResult(E_FAIL);
    m_client->SetClientId(kClientId);
    EXPECT_LT(m_client->StartAudioCaptureAndPlayback(), 0);
    EXPECT_GT(fake_dialogic::CallCount("dx_open"), 0) << "the channel was opened";
    EXPECT_FALSE(Device().open);
    EXPECT_EQ(m_client->GetTelephoneChannel(), nullptr);
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
    // The channel is free for the next start.
    m_backend->SetEnumAudioEndpointsResult(S_OK);
    EXPECT_EQ(m_client->StartAudioCaptureAndPlayback(), S_OK);
    EXPECT_TRUE(Device().open);
    EXPECT_EQ(m_client->StopAudioCaptureAndPlayback(), S_OK);
    EXPECT_FALSE(Device().open);
}

}  // namespace
}  // namespace nubrix::test
