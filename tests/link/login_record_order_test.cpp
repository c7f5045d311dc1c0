// The system record carries the port of the return-audio-path test, and the server may
// send it before or after the acceptance. Each message here reaches the client in a
// receive of its own, so no order is rescued by two frames arriving together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration_data.h"
#include "tests/link/session_fixture.h"
#include "tests/server/test_server.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {
namespace {

// The login response carries this id and the test reads it back from the client and from the audio
// test. It differs from -1, the value the client reports after a failed login.
constexpr std::int16_t kClientId = 12;
constexpr std::uint16_t kSystemRecord = 2005;
constexpr std::uint16_t kLoginResponse = 1001;
constexpr std::uint16_t kLoginAccepted = 1002;

// One delivery order: the ids sent after the login request, first to last, and whether the login
// is expected to succeed.
struct RecordOrderCase {
    const char* name;
    std::vector<std::uint16_t> order;
    bool passes;

    // GoogleTest finds this friend by argument-dependent lookup and prints the case by its name
    // instead of dumping the bytes of the struct.
    friend void PrintTo(const RecordOrderCase& c, std::ostream* os) { *os << c.name; }
};

class LoginRecordOrderTest : public LiveSessionFixture,
                             public ::testing::WithParamInterface<RecordOrderCase> {
protected:
    void SetUp() override {
        LiveSessionFixture::SetUp();
        // No audio port known from an earlier login.
        const std::string empty = SystemRecordWithAudioPort(0);
        // The configuration data is a global that outlives each case. Port 0 overwrites what an
        // earlier case stored, so the record's arrival has to come from this connection.
        g_configurationData.SetSystemRecord(empty.data(), static_cast<unsigned>(empty.size()));
    }

    Frame FrameOf(std::uint16_t id) const {
        switch (id) {
            case kSystemRecord:
                return {id, 0, SystemRecordWithAudioPort(m_audio.Port())};
            case kLoginResponse:
                // The payload is 4 + 2 + 2 + 42 + 42 = 92 bytes, the full login response layout.
                return {id, 0,
                        PayloadBuilder()
                            .U32(TrustedServerVersion())
                            .I16(kClientId)
                            .U16(0)
                            .Utf16Field("Talk", 42)
                            .Utf16Field("Listen", 42)
                            .Get()};
            default:
                return {id, 0, ""};
        }
    }

    // What the client shows once it has acted on the message.
    bool Taken(std::uint16_t id) {
        // Each message leaves a different trace in the client, so the id picks what to look at:
        // the stored port, the client id, or the session state. The acceptance has no payload, so
        // it shows only as the session leaving the login wait.
        switch (id) {
            case kSystemRecord: {
                std::uint16_t port = 0;
                g_configurationData.GetServerAudioPort(&port);
                return port == m_audio.Port();
            }
            case kLoginResponse:
                return m_client.GetClientId() == kClientId;
            default:
                return Handler().GetSessionState() != SESSION_STATE_LOGIN_WAIT;
        }
    }
};

TEST_P(LoginRecordOrderTest, AudioPathTestUsesTheRecordWhenItComes) {
    const RecordOrderCase& c = GetParam();
    DebugOutputCapture capture;
    ASSERT_TRUE(ConnectSocket());
    ASSERT_TRUE(Handler().StartConnectionThread(&m_socket));
    ASSERT_TRUE(m_server.Accept());
    m_server.SetAutoKeepAlive(true, 3500);
    m_server.RunScript([&](TestServer& server) {
        if (!server.Expect(1)) {
            return;
        }
        server.Send(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 0));
        if (!server.Expect(1000)) {
            return;
        }
        std::vector<Frame> frames;
        for (const std::uint16_t id : c.order) {
            frames.push_back(FrameOf(id));
        }
        // The condition looks up c.order with the index of the frame, so frames and c.order must
        // keep the same length and order.
        if (!server.SendInTurn(frames, [&](std::size_t i) { return Taken(c.order[i]); })) {
            return;
        }
        std::int16_t clientId = 0;
        // The flag is tested first, so the case without a record does not wait for an audio test
        // that has no port to go to.
        if (c.passes && m_audio.ExpectAudioTest(&clientId)) {
            EXPECT_EQ(clientId, kClientId);
            m_audio.Reply();
        }
    });
    // The answer offers no update, so false is the expected result here and not a failure.
    EXPECT_FALSE(Handler().WaitForUpdateCheck());
    EXPECT_EQ(Handler().WaitForLogin(), c.passes);
    m_server.JoinScript();
    if (c.passes) {
        EXPECT_EQ(m_client.GetClientId(), kClientId);
        EXPECT_NE(m_client.GetStatus(), "Unable to establish return audio path!");
    } else {
        EXPECT_EQ(m_client.GetStatus(), "Unable to establish return audio path!");
        EXPECT_EQ(m_client.GetClientId(), -1);
        // The trace shows that the login failed because the wait for the record ran out, so this
        // case takes about 6 seconds.
        EXPECT_TRUE(capture.Contains("{desk}: No system record within 6000 ms"));
    }
    Handler().CloseAndWait();
    EXPECT_TRUE(m_server.WaitForClientClose());
    EXPECT_TRUE(m_server.Failures().empty()) << ::testing::PrintToString(m_server.Failures());
}

// The last argument turns the case name into the test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Orders, LoginRecordOrderTest,
    ::testing::Values(RecordOrderCase{"RecordAfterAcceptance",
                                      {kLoginResponse, kLoginAccepted, kSystemRecord},
                                      true},
                      RecordOrderCase{"RecordBeforeResponse",
                                      {kSystemRecord, kLoginResponse, kLoginAccepted},
                                      true},
                      // The wait runs out and the test goes ahead without a port.
                      RecordOrderCase{"NoRecord", {kLoginResponse, kLoginAccepted}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nubrix::test
