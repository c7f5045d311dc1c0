/*
 * Sends a logged-in client the requests a server can make, and checks what it traces, whether it
 * asks for a refresh and that the session goes on. SessionRequestsTest works by hand: LogIn plays
 * the server's part up to the logged-in state, and ReceiveExact then delivers single messages. As
 * no telephone channel exists, the debug output is the main evidence of what a request did. The
 * keep-alive test needs real timing and uses the live fixture with a server script instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/ip_socket.h"
#include "config/device_registry.h"
#include "platform/win32/text.h"
#include "tests/link/audio_echo.h"
#include "tests/link/session_fixture.h"
#include "tests/server/test_server.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {
namespace {

constexpr std::int16_t kClientId = 7;
// This is how the trace names the peer that Connect sets, so it must match the loopback address
// and port used there.
constexpr const char* kConnectionName = "[127.0.0.1:1000]";

std::string LoginResponse(std::int16_t clientId) {
    return PayloadBuilder()
        .U32(TrustedServerVersion())
        .I16(clientId)
        .U16(0)
        .Utf16Field("Talk", 42)
        .Utf16Field("Listen", 42)
        .Get();
}

// The telephone requests of a logged-in interface, driven by hand.
class SessionRequestsTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        g_appProfile.SetClientIPAddress("127.0.0.2");
        m_client.SetPrimaryServer(true);
        Handler().SetCredentials("desk", "pw");
    }

    // The handler is told of the disconnect and the audio socket closed while the profile and the
    // private store still exist. The base takes those away last.
    void TearDown() override {
        Handler().OnDisconnected();
        m_client.GetAudioSocket().Close();
        SessionFixture::TearDown();
    }

    void LogIn() {
        // The echo answers the audio test, so it has to live until the login is through. Its port
        // reaches the client in the system record below.
        AudioEcho echo({std::string("ok")});
        AnswerCompatible();
        Receive(2005, SystemRecordWithAudioPort(echo.Port()));
        Pass();
        // Drops the frames of the login request, which these tests do not look at.
        Sent();
        Receive(1001, LoginResponse(kClientId));
        Receive(1002, "");
        Pass();
        // The acceptance alone is not enough: the session counts as logged in once the audio has
        // been reported as started and another pass has run.
        Handler().SetAudioStarted();
        Pass();
        ASSERT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGGED_IN);
        Sent();
        // Together with the emptied send queue, this gives every test the same start: no frame
        // waiting and no refresh requested.
        m_client.SetRefresh(0);
    }

    // The payload in a heap block of exactly its size, so that any read past the
    // frame's end is caught.
    void ReceiveExact(std::uint16_t id, const std::string& payload) {
        // An empty payload gives a block of 0 bytes with a pointer that is not null, so even a
        // single read from it goes past the end.
        auto block = std::make_unique<BYTE[]>(payload.size());
        std::copy(payload.begin(), payload.end(), block.get());
        Handler().ProcessMessage(id, 0, block.get(), static_cast<int>(payload.size()));
    }

    // A request acts on the telephone line only: the session goes on untouched.
    void ExpectSessionUntouched() {
        EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGGED_IN);
        EXPECT_FALSE(Handler().IsCloseRequested());
        // An empty queue means that the request was not answered. Reading it also removes the
        // frames, so one unexpected answer does not fail the following cases too.
        EXPECT_TRUE(Sent().empty());
    }
};

TEST_F(SessionRequestsTest, DialRequestIsUsedAsFarAsItsTextGoes) {
    LogIn();
    ASSERT_EQ(m_client.GetTelephoneChannel(), nullptr);
    std::string longDigits;
    for (int i = 0; i < 20; ++i) {
        longDigits += "0123456789";
    }
    const std::string processing = "{desk}: Processing DIAL_SEQUENCE_REQUEST for ";
    const struct {
        const char* what;
        std::string payload;
        // An empty text and no value are different results: 2 bytes are a request with no digits
        // and are processed, while 0 or 1 byte is too short for the leading field and is ignored.
        std::optional<std::string> digits;  // nullopt: ignored
    } cases[] = {
        {"terminated, bytes behind",
         PayloadBuilder().U16(0).Utf16Terminated("0049891234").Utf16Terminated("77").Get(),
         "0049891234"},
        {"unused field not 0", PayloadBuilder().U16(0xBEEF).Utf16Terminated("*9#").Get(), "*9#"},
        {"no terminator", PayloadBuilder().U16(0).Utf16Field("5551234", 14).Get(), "5551234"},
        {"odd last byte", PayloadBuilder().U16(0).Utf16Field("12", 4).U8('3').Get(), "12"},
        {"broken surrogate", PayloadBuilder().U16(0).U16('1').U16(0xD800).Get(), "1\xEF\xBF\xBD"},
        {"no text", PayloadBuilder().U16(0).Get(), ""},
        {"200 digits", PayloadBuilder().U16(0).Utf16Terminated(longDigits).Get(), longDigits},
        {"one byte", std::string(1, '\0'), std::nullopt},
        {"empty", std::string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps a line traced by an earlier payload from satisfying
        // the check.
        DebugOutputCapture capture;
        ReceiveExact(1012, c.payload);
        if (c.digits) {
            // The space and line break behind the digits pin down the end of the text. Had the
            // reader gone on past the terminator or used the odd last byte, the extra characters
            // would stand in between.
            EXPECT_TRUE(capture.Contains(processing + *c.digits + " \n"));
        } else {
            EXPECT_FALSE(capture.Contains(processing));
            // The ignored request is traced with its real size, so the two short cases must report
            // 1 and 0 bytes.
            EXPECT_TRUE(capture.Contains(
                std::string(kConnectionName) +
                " DIAL_SEQUENCE_REQUEST ignored: " + std::to_string(c.payload.size()) + " bytes"));
        }
        EXPECT_EQ(m_client.GetRefresh(), 0);
        ExpectSessionUntouched();
    }
}

// The largest payload a frame can carry, all digits and no terminator: one whole trace
// line, cut to the line's length.
TEST_F(SessionRequestsTest, DialRequestAsLargeAsAFrameTracesOneCutLine) {
    LogIn();
    DebugOutputCapture capture;
    std::string payload = PayloadBuilder().U16(0).Get();
    // Starting at 2 bytes and growing by 2, the payload ends at exactly 99980 bytes, which is
    // 49989 digits.
    while (payload.size() + 2 <= 100000 - 20) {
        payload += PayloadBuilder().U16('5').Get();
    }
    ReceiveExact(1012, payload);
    const std::vector<std::string> texts = capture.Texts();
    // An exact count shows that the long text is neither split over several lines nor followed by
    // a second message.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("{desk}: Processing DIAL_SEQUENCE_REQUEST for 5555", 0), 0u);
    // The limit is measured in UTF-16 units, not in the bytes of the captured text.
    EXPECT_LE(nubrix::text::Utf16Length(texts[0]), 1000u);
    ExpectSessionUntouched();
}

TEST_F(SessionRequestsTest, ReleaseRequestRefreshesTheRowWhateverItsPayload) {
    LogIn();
    ASSERT_EQ(m_client.GetTelephoneChannel(), nullptr);
    // The payloads have 0, 1, 6 and 3000 bytes, and one of them has the layout that
    // WriteReleaseRemoteSelectorRequest produces. All must lead to the same result, so the handler
    // may not depend on the contents.
    const std::string payloads[] = {
        std::string(),
        std::string(1, '\x01'),
        PayloadBuilder().I16(-1).I16(kClientId).U8(1).U8(0).Get(),
        std::string(3000, '\xAB'),
    };
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(payload.size());
        DebugOutputCapture capture;
        // The refresh flag is cleared in each round, so the 1 checked below comes from this
        // request and not from the one before.
        m_client.SetRefresh(0);
        ReceiveExact(1009, payload);
        EXPECT_TRUE(capture.Contains(
            "{desk}: Processing RELEASE_REMOTE_SELECTOR_REQUEST from Client ID\n"));
        EXPECT_EQ(m_client.GetRefresh(), 1);
        // Without a telephone line there is nothing released, so nothing to report back.
        ExpectSessionUntouched();
    }
}

using SessionKeepAliveTest = LiveSessionFixture;

TEST_F(SessionKeepAliveTest, AnnouncedTimeoutIsCarriedByTheNextKeepAlive) {
    ASSERT_TRUE(ConnectSocket());
    ASSERT_TRUE(Handler().StartConnectionThread(&m_socket));
    ASSERT_TRUE(m_server.Accept());
    // 3500 ms is the first time-out announced, and the client's own keep-alives are expected to
    // carry it back.
    m_server.SetAutoKeepAlive(true, 3500);
    m_server.RunScript([this](TestServer& server) {
        if (!server.Expect(1)) {
            return;
        }
        server.Send(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 0));
        if (!server.Expect(1000)) {
            return;
        }
        server.Send(2005, SystemRecordWithAudioPort(m_audio.Port()));
        server.Send(1001, LoginResponse(kClientId));
        server.Send(1002);
        std::int16_t clientId = 0;
        if (m_audio.ExpectAudioTest(&clientId)) {
            m_audio.Reply();
        }
    });
    EXPECT_FALSE(Handler().WaitForUpdateCheck());
    ASSERT_TRUE(Handler().WaitForLogin());
    m_server.JoinScript();
    // Logged in with the audio not started yet, the client sends nothing but its
    // keep-alives (once audio runs, the status every second leaves no room for them).
    const std::size_t before = m_server.KeepAlives().size();
    ASSERT_TRUE(m_server.WaitForKeepAlives(before + 1, 3000));
    // Right behind one of the client's, so none carrying the old value is on its way.
    m_server.SetAutoKeepAlive(true, 5000);
    // This one is sent explicitly, so the new value reaches the client without waiting for the
    // next automatic one. The automatic ones were switched to 5000 first, as a later 3500 would
    // announce the old value again.
    ASSERT_TRUE(m_server.SendKeepAlive(5000));
    ASSERT_TRUE(m_server.WaitForKeepAlives(before + 2, 3000));
    const std::vector<ReceivedKeepAlive> keepAlives = m_server.KeepAlives();
    // The entry at before arrived ahead of the change and the one behind it after the change, so
    // the two neighbours show that the new value is used from the very next keep-alive.
    EXPECT_EQ(keepAlives[before].timeoutMs, 3500);
    EXPECT_EQ(keepAlives[before + 1].timeoutMs, 5000);
    EXPECT_TRUE(Handler().IsConnected());
    // SetAudioStarted is not called in this test, so the session stays one step short of logged
    // in.
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_AUDIO_START_WAIT);
    Handler().CloseAndWait();
    EXPECT_TRUE(m_server.WaitForClientClose());
    EXPECT_TRUE(m_server.Failures().empty()) << ::testing::PrintToString(m_server.Failures());
}

}  // namespace
}  // namespace nubrix::test
