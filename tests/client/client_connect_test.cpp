// An interface's way to a login and back against the test server: the whole login with
// its audio start, the status messages and the logout, the secondary server, the
// failures with their texts, and the retries after a lost connection.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/audio_graph.h"
#include "config/device_registry.h"
#include "tests/client/client_fixture.h"
#include "tests/client/loopback_resolver.h"
#include "tests/server/wire.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr std::uint16_t kClientStatus = 1004;

// Reads from the profile object the tests also configure, so a test can see what the client stored
// there.
std::string ProfileText(const char* name) {
    std::string value;
    ULONG capacity = 100;
    g_appProfile.ReadString(name, &value, &capacity);
    return value;
}

using ConnectTest = ClientFixture;

// Follows one login from request to logout, with the main window driver supplying the clock and
// the polls.
TEST_F(ConnectTest, LoginStartsAudioReportsEverySecondAndLogsOutWithAnAudioStop) {
    // The request alone does not connect; the driver's Tick makes the attempt, so the server's
    // script has to be running before it.
    m_client->RequestConnection();
    ServeLogin(LoginScript{});
    m_driver->Tick();
    m_server.JoinScript();
    ASSERT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTED) << m_client->GetStatus();
    EXPECT_EQ(m_driver->ConnectTimes().size(), 1u);
    EXPECT_EQ(m_client->GetStatus(), "Connected");
    EXPECT_EQ(m_client->GetClientId(), kClientId);
    EXPECT_EQ(m_client->GetTalkName(), "Desk Talk");
    EXPECT_TRUE(m_client->IsPrimaryServer());
    EXPECT_TRUE(m_client->IsAudioStarted());
    ASSERT_NE(m_client->GetAudioGraph(), nullptr);
    EXPECT_NE(m_client->GetAudioGraph()->GetAudioTxFilter(), nullptr);
    EXPECT_NE(m_client->GetAudioGraph()->GetAudioRxFilter(), nullptr);
    EXPECT_EQ(m_server.ClientAddress(), "127.0.0.2");

    // The first status comes with the audio start, then one per second of the clock.
    ASSERT_EQ(FramesOf(m_server, kClientStatus, 1).size(), 1u);
    // The status sent at the audio start counts too, so after n seconds n + 1 frames are due.
    for (std::size_t seconds = 1; seconds <= 3; ++seconds) {
        m_driver->Run(1000);
        ASSERT_EQ(FramesOf(m_server, kClientStatus, seconds + 1).size(), seconds + 1);
        EXPECT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTED);
    }
    // Asks for one frame more than is due and allows it a short wait, so a surplus status would be
    // seen. One at the start and three for the seconds make four.
    const std::vector<Frame> statuses = FramesOf(m_server, kClientStatus, 5, 300);
    EXPECT_EQ(statuses.size(), 4u) << "no status between the seconds";
    EXPECT_EQ(statuses.back().payload.size(), 24u);

    ASSERT_TRUE(WaitUntilCapturing());
    m_client->Disconnect();
    std::int16_t stopId = 0;
    ASSERT_TRUE(ExpectAudioStop(&stopId));
    // The stop still carries the id of the login, although the client's own id is back at -1 after
    // the disconnect. The message therefore has to be built before the id is cleared.
    EXPECT_EQ(stopId, kClientId);
    EXPECT_TRUE(m_server.WaitForClientClose());
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_READY_TO_CONNECT);
    EXPECT_EQ(m_client->GetClientId(), -1);
    EXPECT_FALSE(m_client->IsAudioStarted());
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
}

TEST_F(ConnectTest, PrimaryDownSecondaryUpLogsInThereWithTheSecondarysAudioPort) {
    RefusingPort primary;
    TestServer secondary;
    // Takes the place of the primary's audio port in the login script, while m_audio stands behind
    // the secondary's. The two differ, so a client that picked the wrong port would send its audio
    // here.
    UdpPeer silentPrimaryAudio(TestServer::kAddress);
    g_appProfile.SetDataIpPort(primary.Port());
    g_appProfile.SetSecondaryServerIpAddress(TestServer::kAddress);
    g_appProfile.SetSecondaryServerIpPort(secondary.Port());
    LoginScript script;
    script.audioPort = silentPrimaryAudio.Port();
    script.secondaryAddress = 0x0100007Fu;
    script.secondaryDataPort = secondary.Port();
    script.secondaryAudioPort = m_audio.Port();
    // Connect blocks this thread through the login, so the secondary has to answer from its script
    // at the same time. The login script is captured by value.
    secondary.RunScript([this, script](TestServer& server) { ServeLogin(server, script); });
    const bool connected = m_client->Connect();
    // Joined before the assertion, which may leave the test early while the script is still
    // working with the fixture.
    secondary.JoinScript();
    ASSERT_TRUE(connected) << m_client->GetStatus();
    EXPECT_FALSE(m_client->IsPrimaryServer());
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTED);
    EXPECT_TRUE(secondary.Failures().empty());
    m_client->Disconnect();
    EXPECT_TRUE(secondary.WaitForClientClose());
}

struct FailureCase {
    const char* name;
    // Runs in the test body, after the fixture's set-up, so it can change the login script as well
    // as the profile or the audio backend.
    std::function<void(LoginScript*)> setUp;
    bool serve;  // the server answers the connection
    const char* status;
    int state;

    // Makes GoogleTest print a case by its name instead of by the bytes of the struct.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectFailureTest : public ClientFixture, public ::testing::WithParamInterface<FailureCase> {
protected:
    void TearDown() override {
        // Runs for every case, including those that never replaced the resolver, so that no later
        // test looks up names through the replacement.
        RestoreResolver();
        ClientFixture::TearDown();
    }
    RefusingPort m_refusing;
};

TEST_P(ConnectFailureTest, EndsWithItsTextAndState) {
    const FailureCase& c = GetParam();
    LoginScript script;
    // Has to come first: ServeLogin takes the script as it stands, and Connect reads the profile
    // values a case may have changed.
    c.setUp(&script);
    if (c.serve) {
        ServeLogin(script);
    } else {
        // Unserved cases aim the client at a port that refuses, so the primary attempt fails
        // without any script.
        g_appProfile.SetDataIpPort(m_refusing.Port());
    }
    m_client->RequestConnection();
    // Called directly rather than through the driver's Tick, so the result of this one attempt can
    // be checked.
    EXPECT_FALSE(m_client->Connect());
    m_server.JoinScript();
    EXPECT_EQ(m_client->GetStatus(), c.status);
    // The main window traces the status once; the client does not trace it again.
    EXPECT_FALSE(m_trace.Contains(std::string(c.status) + "\n"));
    EXPECT_EQ(m_client->GetState(), c.state);
    EXPECT_FALSE(m_client->IsAudioStarted());
    EXPECT_EQ(m_client->GetAudioGraph(), nullptr);
    EXPECT_FALSE(m_client->GetServerConnection().IsConnected());
    if (c.serve) {
        // Only a served case has a connection at the server whose closing can be awaited.
        EXPECT_TRUE(m_server.WaitForClientClose());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFailureTest,
    ::testing::Values(
        FailureCase{"NoSecondary", [](LoginScript*) {}, false, "Unable to connect to Quorvane!",
                    CLIENT_STATE_FAILED},
        FailureCase{"HostNameNotResolved",
                    [](LoginScript*) {
                        ResolveOnlyOnLoopback();
                        g_appProfile.SetServerIPAddress("quorvane-nowhere");
                    },
                    false, "Quorvane Host Name could not be resolved!", CLIENT_STATE_FAILED},
        FailureCase{"SecondaryIsAHostName",
                    [](LoginScript*) { g_appProfile.SetSecondaryServerIpAddress("localhost"); },
                    false, "Unable to connect to Quorvane!", CLIENT_STATE_FAILED},
        FailureCase{"Incompatible", [](LoginScript* s) { s->compatible = false; }, true,
                    "Software version is not compatible with Server!", CLIENT_STATE_FAILED},
        FailureCase{"Rejected", [](LoginScript* s) { s->rejection = 1; }, true,
                    "Provided login name and/or password is invalid!", CLIENT_STATE_FAILED},
        FailureCase{
            "AudioDevicesFail",
            [](LoginScript*) {
                // The login itself is served here and the failure comes from listing the audio
                // endpoints. That is why this case ends ready to connect, while the others end as
                // failed.
                coreaudio::InstallScriptedAudioBackend()->SetEnumAudioEndpointsResult(E_FAIL);
            },
            true, "ERROR: Could not initialize audio devices", CLIENT_STATE_READY_TO_CONNECT}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ConnectTest, ClientAddressThatIsNotLocalIsReplacedAndStored) {
    g_appProfile.SetClientIPAddress("10.20.30.40");
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    EXPECT_EQ(ProfileText("ClientIPAddress"), "127.0.0.2");
    EXPECT_EQ(m_server.ClientAddress(), "127.0.0.2");
}

TEST_F(ConnectTest, LostConnectionIsRetriedAtOnceAfterFiveSecondsRightAfterThenFails) {
    ASSERT_TRUE(ConnectServed()) << m_client->GetStatus();
    RefusingPort refusing;
    // Changed while the login still stands, so the present connection goes on and only the retries
    // meet the refusing port.
    g_appProfile.SetDataIpPort(refusing.Port());
    m_driver->Run(10000);  // the retry timer has long run out
    // The driver has made no attempt so far, so all the times compared at the end belong to the
    // lost connection.
    ASSERT_TRUE(m_driver->ConnectTimes().empty());
    ASSERT_TRUE(WaitUntilCapturing());

    m_server.Reset();
    // The client has to notice the loss before the next Tick; otherwise the first retry would fall
    // on a later poll than the one computed below.
    ASSERT_TRUE(WaitUntil([&] { return !m_client->GetServerConnection().IsConnected(); },
                          std::chrono::seconds(10)));
    // Taken before the Tick, which moves the clock on by one poll before it acts.
    const DWORD lostAt = m_driver->Now() + MainWindowDriver::kPollMs;
    m_driver->Tick();
    std::int16_t stopId = 0;
    EXPECT_TRUE(ExpectAudioStop(&stopId)) << "logged out with its audio stop";
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_CONNECTION_PENDING);
    m_driver->Run(20000);
    // With a loss seen at 10100, the attempts fall at 10100, 15100 and 15200. The 20 seconds run
    // well past the third, so a fourth attempt would show up in the list.
    EXPECT_EQ(m_driver->ConnectTimes(), (std::vector<DWORD>{lostAt, lostAt + 5000, lostAt + 5100}));
    EXPECT_EQ(m_client->GetState(), CLIENT_STATE_FAILED);
    EXPECT_EQ(m_client->GetStatus(), "Unable to connect to Quorvane!");
}

}  // namespace
}  // namespace nubrix::test
