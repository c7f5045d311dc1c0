/*
 * Takes the real client session through whole connections with a scripted server: the
 * compatibility request, the login with its audio test, status messages and the close. The script
 * plays the server while the test thread blocks in the handler's waits, so JoinScript has to come
 * before the test relies on what the script did. Other tests end or starve the connection at
 * chosen points and check that each wait comes back and the handler is free for another
 * connection.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/ip_socket.h"
#include "base/version_info.h"
#include "config/device_registry.h"
#include "platform/win32/time.h"
#include "tests/link/session_fixture.h"
#include "tests/server/test_server.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/wait_until.h"

namespace nubrix::test {
namespace {

using ServerSessionTest = LiveSessionFixture;

TEST_F(ServerSessionTest, LogsInAndStaysLoggedInUntilClosed) {
    ASSERT_TRUE(ConnectSocket());
    ASSERT_TRUE(Handler().StartConnectionThread(&m_socket));
    ASSERT_TRUE(m_server.Accept());
    m_server.SetAutoKeepAlive(true, 3500);
    m_server.RunScript([this](TestServer& server) {
        Frame frame;
        if (!server.Expect(1, &frame)) {
            return;
        }
        DWORD version = 0;
        g_appVersion.Pack(&version);
        EXPECT_EQ(frame.payload, PayloadBuilder().U32(0x8071C6EDu).U32(version).Get());
        server.Send(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 0));
        if (!server.Expect(1000, &frame)) {
            return;
        }
        // After the first 4 bytes comes the name "desk" in UTF-16 with its terminator, 5 units of
        // 2 bytes. The length 10 is given because the literal has zero bytes inside and would
        // otherwise end after the "d".
        EXPECT_EQ(frame.payload.substr(4, 10), std::string("d\0e\0s\0k\0\0\0", 10));
        // The record names the port of m_audio, so the client's audio test arrives there, and it
        // must carry the client id 12 handed out in message 1001.
        server.Send(2005, SystemRecordWithAudioPort(m_audio.Port()));
        server.Send(1001, PayloadBuilder()
                              .U32(TrustedServerVersion())
                              .I16(12)
                              .U16(0)
                              .Utf16Field("Talk", 42)
                              .Utf16Field("Listen", 42)
                              .Get());
        server.Send(1002);
        std::int16_t clientId = 0;
        EXPECT_TRUE(m_audio.ExpectAudioTest(&clientId));
        EXPECT_EQ(clientId, 12);
        m_audio.Reply();
    });
    // False here means that the server answered and no update is due. The wait also returns false
    // when the connection ends or the limit runs out, so IsCompatible is needed to tell these
    // apart.
    EXPECT_FALSE(Handler().WaitForUpdateCheck());
    EXPECT_TRUE(Handler().IsCompatible());
    EXPECT_TRUE(Handler().WaitForLogin());
    m_server.JoinScript();
    EXPECT_EQ(m_client.GetTalkName(), "Talk");
    Handler().SetAudioStarted();
    Frame status;
    ASSERT_TRUE(m_server.Expect(1004, &status, 3000));
    EXPECT_EQ(status.payload.size(), 24u);
    // Kept alive past the first receive time-out by the keep-alives of both ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_TRUE(Handler().IsConnected());
    EXPECT_TRUE(m_server.Expect(1004, &status, 3000));
    Handler().CloseAndWait();
    EXPECT_FALSE(Handler().IsConnected());
    EXPECT_TRUE(m_server.WaitForClientClose());
    EXPECT_TRUE(m_server.Failures().empty()) << ::testing::PrintToString(m_server.Failures());
}

// A server that hangs up at once releases every wait, however quickly it does.
TEST_F(ServerSessionTest, WaitsEndWhenTheConnectionEndsAtOnce) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ConnectSocket());
        ASSERT_TRUE(m_server.Accept());
        // The reset goes out before the connection thread exists, so the thread starts on a
        // connection that is already dead. Starting it must still succeed, and both waits must
        // return false.
        m_server.Reset();
        EXPECT_TRUE(Handler().StartConnectionThread(&m_socket));
        EXPECT_FALSE(Handler().WaitForUpdateCheck());
        EXPECT_FALSE(Handler().WaitForLogin());
        // The next round uses the same socket and handler, so this connection has to be over
        // first. 5000 polls of at least 1 ms give it 5 seconds or more.
        for (int j = 0; j < 5000 && Handler().IsConnected(); ++j) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(Handler().IsConnected());
    }
}

// Each connection starts again at the compatibility request with the verdict cleared.
TEST_F(ServerSessionTest, SecondConnectionStartsAfresh) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ConnectSocket());
        ASSERT_TRUE(Handler().StartConnectionThread(&m_socket));
        ASSERT_TRUE(m_server.Accept());
        ASSERT_TRUE(m_server.Expect(1));
        // The version is the expected one and only the server id differs from kTrustedServerId.
        // That alone must make the client judge the server incompatible and close the connection.
        m_server.Send(2, CompatibilityAnswer(0x12345678u, TrustedServerVersion(), 1, 1));
        EXPECT_FALSE(Handler().WaitForUpdateCheck());
        EXPECT_FALSE(Handler().IsCompatible());
        EXPECT_TRUE(m_server.WaitForClientClose());
        for (int j = 0; j < 5000 && Handler().IsConnected(); ++j) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_server.Close();
    }
}

// A server that keeps the connection alive but never answers: each wait of the user-
// interface thread ends at its limit (on the driven clock), closes the connection and
// says so. The clock moves a second at a time, slowly enough that the server's
// keep-alives keep the connection's own time-out from running out first.
TEST_F(ServerSessionTest, WaitsForASilentServerEndAtTheirLimit) {
    const struct {
        const char* what;
        bool answerCompatibility;
        const char* trace;
    } cases[] = {
        {"update check", false,
         "ERROR: No answer to the update check within 15000 ms: closing the connection"},
        {"login", true, "{desk}: ERROR: No login within 27000 ms: closing the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nubrix::win32::DriveTickCount(0x200000);
        // A new capture for each case, so that a line from the case before cannot satisfy the
        // checks of this one.
        DebugOutputCapture capture;
        ASSERT_TRUE(ConnectSocket());
        ASSERT_TRUE(Handler().StartConnectionThread(&m_socket));
        ASSERT_TRUE(m_server.Accept());
        m_server.SetAutoKeepAlive(true, 60000);
        m_server.RunScript([&](TestServer& server) {
            constexpr int kStepMs = 60000;
            // The connection's own time-out, far beyond either wait: the client has taken
            // it once it has read the message that follows.
            server.SendKeepAlive(60000);
            server.Send(0,
                        PayloadBuilder().U32(kTrustedServerId).U32(TrustedServerVersion()).Get());
            EXPECT_TRUE(WaitUntil([&] { return capture.Contains("Received APPLICATION_ID"); },
                                  std::chrono::milliseconds(kStepMs)));
            if (server.Expect(1, nullptr, kStepMs) && c.answerCompatibility) {
                server.Send(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 0));
                server.Expect(1000, nullptr, kStepMs);
            }
            // At 1000 ms a step, the update check runs out after about 15 steps and the login
            // after about 27. Both stay well below the 60000 ms announced above, so the close must
            // come from the wait and not from the connection's own time-out.
            EXPECT_TRUE(server.StepUntilClientClose([] { nubrix::win32::AdvanceTickCount(1000); },
                                                    40, 10 * kStepMs));
        });
        EXPECT_FALSE(Handler().WaitForUpdateCheck());
        if (c.answerCompatibility) {
            EXPECT_TRUE(Handler().IsCompatible());
            EXPECT_FALSE(Handler().WaitForLogin());
        }
        // The script refers to capture and c, which end with this round of the loop, so it has to
        // be finished before they go.
        m_server.JoinScript();
        Handler().CloseAndWait();
        EXPECT_FALSE(Handler().IsConnected());
        EXPECT_TRUE(capture.Contains(c.trace)) << ::testing::PrintToString(capture.Texts());
        // The clock is given back only after CloseAndWait, when no connection is left that
        // measures its time-outs by it; the next case drives it afresh.
        nubrix::win32::ReleaseTickCount();
        m_server.Close();
    }
}

}  // namespace
}  // namespace nubrix::test
