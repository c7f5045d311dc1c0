// What a logged-in interface reports through the main window's 100 ms poll besides its
// telephone line: voice activity and logic inputs; and how it gets there: the stored
// login name in full, automatic login on the 5000 ms timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "config/device_registry.h"
#include "logic/logic_io.h"
#include "tests/client/client_fixture.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

// Feeds a client with test audio, input bits or clock time, advances the window timer through the
// driver, and checks what reached the test server. Settings go into the registry before the client
// that reads them is made or connected. Received frames are looked up by type and counted from the
// start of the session, so later checks expect a growing total.
constexpr std::uint16_t kVoiceActivity = 1010;
constexpr std::uint16_t kLogicInputs = 1018;

using PollTest = ClientFixture;

TEST_F(PollTest, VoiceActivityChangesGoOutWhenTheServerAsksForThem) {
    LoginScript script;
    script.options.voiceActivityMs = 1;  // the old servers' "on": 100 ms
    ASSERT_TRUE(ConnectServed(script)) << m_client->GetStatus();
    // Kept outside the lambda so that the sine runs on without a jump from one packet to the next.
    double phase = 0.0;
    auto speak = [&](float peak) {
        // One fiftieth of the rate, so each packet holds 20 ms of sound.
        std::vector<float> samples(kEndpointRate / 50);
        for (float& sample : samples) {
            sample = static_cast<float>(peak * std::sin(phase));
            phase += 2.0 * std::numbers::pi * 440.0 / kEndpointRate;
        }
        m_backend->QueueCapturePacket(kMicrophoneId, samples);
    };
    std::vector<Frame> frames;
    auto speakUntil = [&](float peak, std::size_t count) {
        return WaitUntil(
            [&] {
                // Each retry supplies fresh sound before the tick, so the level lasts as long as
                // the client needs to report a change.
                speak(peak);
                m_driver->Tick();
                frames = FramesOf(m_server, kVoiceActivity, count, 10);
                return frames.size() >= count;
            },
            std::chrono::seconds(20));
    };
    ASSERT_TRUE(speakUntil(0.6f, 1));
    EXPECT_EQ(frames[0].payload, std::string(1, '\x01'));
    // The count includes the earlier "on" frame, so the "off" frame is the second one.
    ASSERT_TRUE(speakUntil(0.0f, 2));
    EXPECT_EQ(frames[1].payload, std::string(1, '\x00'));
}

TEST_F(PollTest, LogicInputChangesGoOutWithBothStates) {
    g_appProfile.SetGpioDevice(0, "USB-4761,BID#0");
    m_logicIo->Configure();
    CDeviceRegistry(0).SetLogicInput(0, 1);  // slot 0, bit 1
    MakeClient();
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    const struct {
        std::uint8_t port;
        // Bit 1 rises with 0x02, stays set with 0x03 and falls with 0x01, so the middle step sends
        // nothing. The explicit length 2 keeps the zero bytes, which would otherwise end the
        // string.
        std::string sent;
    } steps[] = {
        {0x02, std::string("\x01\x00", 2)}, {0x03, ""}, {0x01, std::string("\x00\x00", 2)}};
    std::size_t count = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.port));
        m_daq.State()->inputPort = step.port;
        // Cleared in each step, so the 1 expected below comes from this change.
        m_client->SetRefresh(0);
        m_driver->Tick();
        if (!step.sent.empty()) {
            ++count;
        }
        // Asks for one frame more than expected, so that a surplus one is caught too.
        const std::vector<Frame> frames = FramesOf(m_server, kLogicInputs, count + 1, 200);
        ASSERT_EQ(frames.size(), count) << "bit 0 is no input of this interface";
        if (!step.sent.empty()) {
            EXPECT_EQ(frames.back().payload, step.sent);
            EXPECT_EQ(m_client->GetRefresh(), 1);
        }
    }
}

TEST_F(PollTest, StoredLoginNameOfTwentyCharactersIsSentInFull) {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    CDeviceRegistry(0).SetUserNameAndPassword(twenty, "pw");
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    // Twenty UTF-16 units fill all 40 bytes, leaving no room for a terminator.
    EXPECT_EQ(Utf16At(m_loginRequest.payload, 4, 40), twenty);
    EXPECT_EQ(m_client->GetSessionName(), twenty);
}

TEST_F(PollTest, AutomaticLoginEveryFiveSecondsFromReadyOrFailed) {
    CDeviceRegistry(0).SetAutomaticLogin(true);
    MakeClient();
    ASSERT_TRUE(m_client->IsAutomaticLogin());
    RefusingPort refusing;
    g_appProfile.SetDataIpPort(refusing.Port());
    m_driver->Run(4900);
    EXPECT_TRUE(m_driver->ConnectTimes().empty());
    m_driver->Run(100);
    EXPECT_EQ(m_driver->ConnectTimes(), std::vector<DWORD>{5000});
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_FAILED);

    g_appProfile.SetDataIpPort(m_server.Port());
    // The server must be ready before the clock runs, because the second attempt falls due within
    // that run, at 10000.
    ServeLogin(LoginScript{});
    m_driver->Run(5000);
    m_server.JoinScript();
    EXPECT_EQ(m_driver->ConnectTimes(), (std::vector<DWORD>{5000, 10000}));
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTED) << m_client->GetStatus();
}

}  // namespace
}  // namespace nubrix::test
