/*
 * Plays the server side of a client login, feeding numbered messages to the session handler and
 * checking the frames it sends and the state it reaches. The usual path is AnswerCompatible, a
 * Pass that sends the login request, message 1001 with the client id, message 1002 to begin the
 * audio path test, and a further Pass that runs that test against an AudioEcho. SetAudioStarted
 * and one more Pass then bring the session to the logged-in state. The profile, configuration data
 * and debug filter are globals, so tests set the values they depend on, and loops disconnect
 * between rows to start a new login.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "base/debug_filter.h"
#include "base/version_info.h"
#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "tests/link/audio_echo.h"
#include "tests/link/session_fixture.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {
namespace {

constexpr std::int16_t kClientId = 7;

// Puts the first octet in the lowest byte: Ip(10, 0, 0, 2) is 0x0200000A. As put32 writes the low
// byte first, the octets stand in the record in reading order, 10 0 0 2.
std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a | (b << 8) | (c << 16) | (d << 24));
}

// The defaults form a complete record, so a test changes only the fields it is about. A zero
// alternate address stands for one that is not set.
struct SystemRecord {
    std::uint16_t audioPort = 5000;
    std::uint16_t dataPort = 1000;
    std::uint32_t server = Ip(127, 0, 0, 1);
    std::uint16_t secondaryDataPort = 1001;
    std::uint32_t secondary = Ip(10, 0, 0, 2);
    std::uint16_t secondaryAudioPort = 5001;
    std::uint32_t alternate = 0;
    std::uint32_t alternateSecondary = 0;

    // Builds the 400-byte record by placing each field at its fixed offset; bytes without a field
    // stay zero. The offsets are part of the message layout and do not follow from the order of
    // the members.
    std::string Bytes() const {
        std::string out(400, '\0');
        // Writes the low byte first whatever the host's byte order: 5000, which is 0x1388, becomes
        // 88 13.
        auto put16 = [&](std::size_t at, std::uint16_t v) {
            out[at] = static_cast<char>(v);
            out[at + 1] = static_cast<char>(v >> 8);
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            put16(at, static_cast<std::uint16_t>(v));
            put16(at + 2, static_cast<std::uint16_t>(v >> 16));
        };
        put16(0, audioPort);
        put16(12, dataPort);
        put32(14, server);
        put16(18, secondaryDataPort);
        put32(20, secondary);
        // Offset 25 is odd, because byte 24 lies between the secondary address and this port.
        // Writing byte by byte makes the missing alignment harmless.
        put16(25, secondaryAudioPort);
        put32(84, alternate);
        put32(88, alternateSecondary);
        return out;
    }
};

// Stands in for the parent window and keeps the posted commands in order instead of acting on
// them, so tests can tell whether an audio restart was asked for.
class RecordingParent : public CClientParent {
public:
    void PostCommand(int command, int interfaceIndex) override {
        commands.emplace_back(command, interfaceIndex);
    }
    std::vector<std::pair<int, int>> commands;
};

class LoginExchangeTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        g_appProfile.SetClientIPAddress("127.0.0.2");
        m_client.SetParentWindow(&m_parent);
        m_client.SetPrimaryServer(true);
        Handler().SetCredentials("desk", "s3cret-Pw");
    }

    // The payload is 4 + 2 + 2 + 42 + 42 = 92 bytes. Each 42-byte name field has room for 20
    // UTF-16 units and a terminating zero unit.
    static std::string LoginResponse(std::int16_t clientId, const std::string& talk,
                                     const std::string& listen) {
        return PayloadBuilder()
            .U32(TrustedServerVersion())
            .I16(clientId)
            .U16(0)
            .Utf16Field(talk, 42)
            .Utf16Field(listen, 42)
            .Get();
    }

    // Up to the audio test: the update part done, the record in, the login accepted.
    void LogInUpToTest(std::uint16_t audioPort) {
        // The order matters: the record must arrive before the audio test because it carries the
        // port the test sends to. The Pass sends the login request and Sent takes it out, so a
        // later Sent shows only newer frames.
        AnswerCompatible();
        SystemRecord record;
        record.audioPort = audioPort;
        Receive(2005, record.Bytes());
        Pass();
        Sent();
        Receive(1001, LoginResponse(kClientId, "Desk Talk", "Desk Listen"));
        Receive(1002, "");
        ASSERT_EQ(Handler().GetSessionState(), SESSION_STATE_AUDIO_PATH_TEST);
    }

    // The whole login with the audio test answered at once; then audio started.
    void LogIn() {
        // The echo comes first because its port has to go into the system record. It also has to
        // outlive the Pass that runs the audio test.
        AudioEcho echo({std::string("ok")});
        LogInUpToTest(echo.Port());
        Pass();
        ASSERT_EQ(Handler().GetSessionState(), SESSION_STATE_AUDIO_START_WAIT);
        Handler().SetAudioStarted();
        Pass();
        // Takes out the status frame sent on reaching the logged-in state, and the refresh value
        // is cleared next, so callers see only what their own messages cause.
        Sent();
        m_client.SetRefresh(0);
    }

    RecordingParent m_parent;
};

TEST_F(LoginExchangeTest, LoginRequestCarriesNameAndPasswordInTheirFields) {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    // A name field is 40 bytes, or 20 UTF-16 units, so a 20-letter name fills it without a
    // terminator and a 25-letter name is cut to 20. The umlaut is two bytes in UTF-8 but a single
    // unit in the field.
    const struct {
        std::string name;
        std::string password;
        std::string sentName;
        std::string sentPassword;
    } cases[] = {
        {"abc", "pw", "abc", "pw"},
        {twenty, twenty, twenty, twenty},
        {twenty + "UVWXY", "p\xC3\xA4ss", twenty, "p\xC3\xA4ss"},
    };
    for (const auto& c : cases) {
        Handler().SetCredentials(c.name.c_str(), c.password.c_str());
        AnswerCompatible();
        ASSERT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_REQUEST);
        // The request carries the current time, so it is bracketed by two clock readings rather
        // than compared with one, which could fail when the second changes in between.
        const std::int64_t before = std::time(nullptr);
        Pass();
        const std::int64_t after = std::time(nullptr);
        const std::vector<Frame> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 1000);
        EXPECT_EQ(sent[0].parameter, 0);
        const std::string& p = sent[0].payload;
        // The parts add up to 108 bytes: 4 at the start, two fields of 40, 8 for the time at
        // offset 84, and 16 zero bytes from offset 92.
        ASSERT_EQ(p.size(), 108u);
        const std::string expected = PayloadBuilder()
                                         .U8(50)
                                         .Zeros(3)
                                         .Utf16Field(c.sentName, 40)
                                         .Utf16Field(c.sentPassword, 40)
                                         .Get();
        EXPECT_EQ(p.substr(0, 84), expected);
        const std::int64_t seconds = static_cast<std::int64_t>(
            Le32At(p, 84) | (static_cast<std::uint64_t>(Le32At(p, 88)) << 32));
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        EXPECT_EQ(p.substr(92), std::string(16, '\0'));
        EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_WAIT);
        // Ends this session so that the next row's AnswerCompatible begins a new login.
        Handler().OnDisconnected();
    }
}

// The 3-character name of the catalogue's example: three units, a 0 unit, zeros to 43.
TEST_F(LoginExchangeTest, ShortNameIsTerminatedAndZeroFilled) {
    Handler().SetCredentials("Bob", "x");
    AnswerCompatible();
    Pass();
    const std::vector<Frame> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The name starts at offset 4, after the leading byte and its three zeros. The explicit length
    // 6 is needed because the literal contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(sent[0].payload.substr(4, 40), std::string("B\0o\0b\0", 6) + std::string(34, '\0'));
}

TEST_F(LoginExchangeTest, AudioPathTestPassesOnTheFirstDatagramWithinThreeTries) {
    // Each entry in replies answers one datagram from the client, and nullopt leaves that one
    // unanswered. An empty string is a real datagram of zero length, and it passes the test as
    // well as any other.
    const struct {
        const char* what;
        std::vector<std::optional<std::string>> replies;
        bool passes;
        std::size_t datagrams;
    } cases[] = {
        {"first try", {std::string("x")}, true, 1},
        {"empty answer", {std::string()}, true, 1},
        {"second try", {std::nullopt, std::string("x")}, true, 2},
        {"oversized answer", {std::string(2000, 'z')}, false, 1},
        {"no answer", {std::nullopt, std::nullopt, std::nullopt}, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugOutputCapture capture;
        // A known text set beforehand lets the passing rows show that a successful test leaves the
        // status alone.
        m_client.SetStatus("before");
        AudioEcho echo(c.replies);
        LogInUpToTest(echo.Port());
        Pass();
        const std::vector<std::string> received = echo.Received();
        ASSERT_GE(received.size(), 1u);
        EXPECT_EQ(received[0], PayloadBuilder().I16(kClientId).Get());
        // Complete means only that the audio test has been decided, so it holds for the failing
        // rows too. WaitForLogin below tells success from failure.
        EXPECT_EQ(Handler().IsLoginComplete(), true);
        if (c.datagrams == 1 && !c.passes) {
            // The oversized datagram does not count; the try goes on until its end.
            EXPECT_TRUE(capture.Contains("{desk}: Audio receive socket recv error: 10040"));
        }
        // Silence leads to a new datagram up to three in all, but the oversized answer ends the
        // test with the single one already sent.
        EXPECT_EQ(received.size(), c.datagrams);
        if (c.passes) {
            EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_AUDIO_START_WAIT);
            // Once the test has passed, the handler gives out the client's own send queue.
            EXPECT_EQ(Handler().GetSendQueue(), &m_client.GetSendQueue());
            EXPECT_TRUE(Handler().WaitForLogin());
            EXPECT_EQ(m_client.GetClientId(), kClientId);
            EXPECT_EQ(m_client.GetStatus(), "before");
        } else {
            EXPECT_TRUE(Handler().IsCloseRequested());
            EXPECT_FALSE(Handler().WaitForLogin());
            EXPECT_EQ(m_client.GetStatus(), "Unable to establish return audio path!");
            // The id from message 1001 was already assigned by then, so a failed audio test has to
            // take it back to -1.
            EXPECT_EQ(m_client.GetClientId(), -1);
            EXPECT_TRUE(
                capture.Contains("{desk}: Timeout waiting for audio path test to complete."));
        }
        Handler().OnDisconnected();
        m_client.GetAudioSocket().Close();
    }
}

TEST_F(LoginExchangeTest, RejectionSetsTheReasonsText) {
    // The first payload byte selects the text. A code without a text of its own, such as 9, and an
    // empty payload both end in the general rejection.
    const struct {
        std::string payload;
        const char* text;
    } cases[] = {
        {"\x01", "Provided login name and/or password is invalid!"},
        {"\x02", "User is already logged on to the system!"},
        {"\x03", "Software version is not compatible with Server!"},
        {"\x04", "Login privelege has been disabled!"},
        {"\x05", "User name can only be used with a Control Panel!"},
        {"\x09", "Login rejected!"},
        {"", "Login rejected!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AnswerCompatible();
        Pass();
        Receive(1007, c.payload);
        EXPECT_EQ(m_client.GetStatus(), c.text);
        EXPECT_TRUE(Handler().IsCloseRequested());
        EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_IDLE);
        Handler().OnDisconnected();
        EXPECT_FALSE(Handler().WaitForLogin());
    }
}

TEST_F(LoginExchangeTest, LoginResponseSetsIdNamesAndServerVersion) {
    AnswerCompatible();
    // The name sent has 21 letters and the client keeps the first 20. The version read afterwards
    // comes from the first four bytes of this same payload.
    Receive(1001, LoginResponse(42, "ABCDEFGHIJKLMNOPQRSTU", ""));
    EXPECT_EQ(m_client.GetClientId(), 42);
    EXPECT_EQ(m_client.GetTalkName(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(m_client.GetListenName(), "");
    EXPECT_TRUE(g_serverVersion.IsAtLeast(3, 3, 1, 7));
    // Cut short: the id is not there, nothing changes.
    Receive(1001, std::string(5, '\x01'));
    // Five bytes hold the 4-byte version and only half of the id, so the 42 from the full response
    // must still stand.
    EXPECT_EQ(m_client.GetClientId(), 42);
}

TEST_F(LoginExchangeTest, StatusGoesOutOnceASecondAfterTheAudioStart) {
    AudioEcho echo({std::string("ok")});
    LogInUpToTest(echo.Port());
    Pass();
    // A second Pass shows that waiting for the audio start sends nothing, however often the
    // handler runs.
    Pass();
    EXPECT_TRUE(Sent().empty());  // audio not started yet
    Handler().SetAudioStarted();
    Pass();
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGGED_IN);
    std::vector<Frame> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 1004);
    ASSERT_EQ(sent[0].payload.size(), 24u);
    // The 24 bytes are 16 zeros, two bytes at offset 16 that are left unchecked, and six fixed
    // ones from offset 18.
    EXPECT_EQ(sent[0].payload.substr(0, 16), std::string(16, '\0'));
    EXPECT_EQ(sent[0].payload.substr(18), std::string("\0\0\0\0\xFF\0", 6));
    // This Pass follows at once, well within the second, so no further status is due.
    Pass();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(LoginExchangeTest, SystemRecordsCarryTheirAddressesIntoTheProfile) {
    g_appProfile.SetServerIPAddress("127.0.0.1");
    // During the login: the secondary is written, never the server, no close.
    SystemRecord during;
    // This address differs from the profile's on purpose: a record that arrives before the login
    // is done must not replace the server in use.
    during.server = Ip(10, 9, 9, 9);
    during.secondary = Ip(10, 0, 0, 2);
    during.secondaryDataPort = 2000;
    AnswerCompatible();
    Receive(2005, during.Bytes());
    EXPECT_EQ(ProfileString("ServerIPAddress"), "127.0.0.1");
    EXPECT_EQ(ProfileString("SecondaryServerIpAddress"), "10.0.0.2");
    std::uint16_t port = 0;
    g_appProfile.GetSecondaryServerIpPort(&port);
    EXPECT_EQ(port, 2000);
    EXPECT_FALSE(Handler().IsCloseRequested());
    Handler().OnDisconnected();

    // Each row changes at most one field of a record the client already knows. New server data or
    // a new audio port closes the session, while a new secondary address is only stored.
    const struct {
        const char* what;
        void (*change)(SystemRecord*);
        bool closes;
        const char* server;
        std::uint16_t dataPort;
        const char* secondary;
    } cases[] = {
        {"secondary only", [](SystemRecord* r) { r->secondary = Ip(10, 0, 0, 3); }, false,
         "127.0.0.1", 1000, "10.0.0.3"},
        {"data port", [](SystemRecord* r) { r->dataPort = 1100; }, true, "127.0.0.1", 1100,
         "10.0.0.2"},
        {"audio port", [](SystemRecord* r) { r->audioPort = 6000; }, true, "127.0.0.1", 1000,
         "10.0.0.2"},
        {"server address", [](SystemRecord* r) { r->server = Ip(127, 0, 0, 5); }, true, "127.0.0.5",
         1000, "10.0.0.2"},
        {"nothing", [](SystemRecord*) {}, false, "127.0.0.1", 1000, "10.0.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rows write to the global profile, so it is set back to the values of the base
        // record. Otherwise a row would start out with a difference of its own.
        g_appProfile.SetServerIPAddress("127.0.0.1");
        g_appProfile.SetDataIpPort(1000);
        g_appProfile.SetSecondaryServerIpAddress("10.0.0.2");
        AudioEcho echo({std::string("ok")});
        SystemRecord base;
        // The audio test must reach the echo, so its port replaces the default 5000. The copy
        // below keeps it, and only the audio port row differs there.
        base.audioPort = echo.Port();
        AnswerCompatible();
        Receive(2005, base.Bytes());
        Pass();
        Receive(1001, LoginResponse(kClientId, "t", "l"));
        Receive(1002, "");
        Pass();
        ASSERT_TRUE(Handler().IsLoginComplete());
        SystemRecord changed = base;
        c.change(&changed);
        Receive(2005, changed.Bytes());
        EXPECT_EQ(Handler().IsCloseRequested(), c.closes);
        EXPECT_EQ(ProfileString("ServerIPAddress"), c.server);
        std::uint16_t dataPort = 0;
        g_appProfile.GetDataIpPort(&dataPort);
        EXPECT_EQ(dataPort, c.dataPort);
        EXPECT_EQ(ProfileString("SecondaryServerIpAddress"), c.secondary);
        Handler().OnDisconnected();
        m_client.GetAudioSocket().Close();
    }
}

TEST_F(LoginExchangeTest, AlternateAddressesAreWrittenWhenTheProfileUsesThem) {
    g_appProfile.SetServerIPAddress("192.168.7.1");
    SystemRecord record;
    record.alternate = Ip(192, 168, 7, 1);
    record.alternateSecondary = Ip(192, 168, 7, 2);
    AnswerCompatible();
    Receive(2005, record.Bytes());
    EXPECT_EQ(ProfileString("SecondaryServerIpAddress"), "192.168.7.2");
    EXPECT_EQ(ProfileString("ServerIPAddress"), "192.168.7.1");
}

TEST_F(LoginExchangeTest, ClientRecordsRestartAudioOnlyAfterTheLogin) {
    // A client record is 1 + 1 + 2 + 46 = 50 bytes, with the sample rate at offset 2.
    const std::string record = PayloadBuilder().U8(3).U8(0).U16(16000).Zeros(46).Get();
    AudioEcho echo({std::string("ok")});
    LogInUpToTest(echo.Port());
    // Before the audio test has passed, the record is stored but no restart is requested, as the
    // empty command list and the rate of 16000 show.
    Receive(2006, record);
    EXPECT_TRUE(m_parent.commands.empty());
    std::uint16_t rate = 0;
    g_configurationData.GetClientSampleRate(kClientId, &rate);
    EXPECT_EQ(rate, 16000);
    Pass();  // the test passes: logged in
    // Both ids carry the same record and must have the same effect, a single restart command for
    // interface 0.
    for (const std::uint16_t id : {2006, 1100}) {
        m_parent.commands.clear();
        Receive(id, record);
        EXPECT_EQ(m_parent.commands, (std::vector<std::pair<int, int>>{{ID_RESTART_AUDIO, 0}}));
    }
    // One byte too long: not stored, and the restart is asked for all the same.
    m_parent.commands.clear();
    Receive(2006, PayloadBuilder().U8(3).U8(0).U16(8000).Zeros(47).Get());
    g_configurationData.GetClientSampleRate(kClientId, &rate);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(m_parent.commands.size(), 1u);
}

TEST_F(LoginExchangeTest, CredentialsReplaceTheStoredLogin) {
    CDeviceRegistry(0).SetUserNameAndPassword("desk", "old");
    CDeviceRegistry(0).Create();
    CDeviceRegistry(0).SetUserNameAndPassword("desk", "old");
    AnswerCompatible();
    const std::string credentials =
        PayloadBuilder().U16(0).Utf16Field("operator", 42).Utf16Field("n3w-secret", 42).Get();
    // The full message is 2 + 42 + 42 = 86 bytes, so this one lacks just its last byte.
    Receive(2009, credentials.substr(0, 85));  // cut short: ignored
    Receive(2009, credentials);
    CDeviceRegistry registry(0);
    std::string name;
    std::string password;
    ULONG nameCapacity = 21;
    ULONG passwordCapacity = 21;
    registry.GetUserNameAndPassword(&name, &nameCapacity, &password, &passwordCapacity);
    EXPECT_EQ(name, "operator");
    EXPECT_EQ(password, "n3w-secret");
    // New credentials are stored without moving the login on, so the request is still to be sent.
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_REQUEST);
}

TEST_F(LoginExchangeTest, DebugFilterIsUsedAsFarAsItsWordsGo) {
    // The count is the smallest of the parameter, the whole words present and 256. With parameter
    // 5 and two words it is 2, and with 300 of both it is 256.
    const struct {
        std::uint16_t parameter;
        std::size_t words;
        int count;
    } cases[] = {{2, 2, 2}, {5, 2, 2}, {300, 300, 256}, {0, 1, 0}};
    for (const auto& c : cases) {
        std::string payload;
        for (std::size_t i = 0; i < c.words; ++i) {
            payload += PayloadBuilder().U32(0x7FFFFFFFu).Get();
        }
        payload += "\x01\x02";  // a partial word is never read
        Receive(1003, payload, c.parameter);
        EXPECT_EQ(g_debugFilter.Count(), c.count) << c.parameter;
    }
    // The filter is a global that outlives the test, so the default word is put back for the tests
    // that follow.
    const std::uint32_t word = CDebugFilter::kDefaultWord;
    g_debugFilter.SetFilters(1, &word);
}

TEST_F(LoginExchangeTest, CallNotificationsDriveTheOutputsOnceForAllPanels) {
    LogIn();
    // Message 4000 adds a panel and 4001 removes it, and a refresh is due only when the first one
    // comes or the last one goes. Panel 3 comes twice yet leaves with one 4001, so a repeat is not
    // counted; panel 4 then leaves as the last. The client's own id never counts.
    const struct {
        std::uint16_t id;
        std::int16_t panel;
        int refresh;
    } steps[] = {
        {4000, 3, 1}, {4000, 4, 0},         {4000, 3, 0},         {4001, 3, 0},
        {4001, 4, 1}, {4000, kClientId, 0}, {4001, kClientId, 0},
    };
    for (const auto& s : steps) {
        m_client.SetRefresh(0);
        Receive(s.id, PayloadBuilder().I16(s.panel).Get());
        EXPECT_EQ(m_client.GetRefresh(), s.refresh) << s.id << " " << s.panel;
    }
    Receive(4000, "\x03");  // cut short: ignored
    EXPECT_EQ(m_client.GetRefresh(), 0);
}

TEST_F(LoginExchangeTest, AudioStatisticsReachTheClient) {
    LogIn();
    Receive(1005, PayloadBuilder().U32(1234).U32(56).Get());
    EXPECT_EQ(m_client.GetSendPacketsReceived(), 1234u);
    EXPECT_EQ(m_client.GetSendPacketsLost(), 56u);
    // Four bytes hold only the first of the two counters, so the message is dropped whole and the
    // earlier 1234 remains.
    Receive(1005, PayloadBuilder().U32(1).Get());
    EXPECT_EQ(m_client.GetSendPacketsReceived(), 1234u);
}

TEST_F(LoginExchangeTest, UnknownIdsAreTracedByThePartThatGetsThem) {
    DebugOutputCapture capture;
    Connect();
    Receive(9, "abc");
    Receive(1006, "abcd");
    // The client itself sends 1000 as its login request, but as an incoming message it is unknown
    // like the others.
    Receive(1000, "");
    EXPECT_TRUE(capture.Contains("Message ID 9 not recognized (Size of message: 3 bytes)"));
    EXPECT_TRUE(capture.Contains("Message ID 1006 not recognized (Size of message: 4 bytes)"));
    EXPECT_TRUE(capture.Contains("Message ID 1000 not recognized (Size of message: 0 bytes)"));
}

// Whatever the filter lets through, the password never reaches a trace line.
TEST_F(LoginExchangeTest, PasswordNeverAppearsInATrace) {
    const std::uint32_t everything = 0xFFFFFFFFu;
    g_debugFilter.SetFilters(1, &everything);
    DebugOutputCapture capture;
    Handler().SetCredentials("desk", "s3cret-Pw");
    LogIn();
    Receive(2009, PayloadBuilder().U16(0).Utf16Field("desk", 42).Utf16Field("s3cret-Pw", 42).Get());
    // The server can replace the filter during a session, so the widest one is also set through
    // this path before the disconnect is traced.
    Receive(1003, PayloadBuilder().U32(everything).Get(), 1);
    Handler().OnDisconnected();
    const std::uint32_t word = CDebugFilter::kDefaultWord;
    g_debugFilter.SetFilters(1, &word);
    // Without a captured line the loop below would pass while checking nothing.
    EXPECT_FALSE(capture.Texts().empty());
    for (const std::string& text : capture.Texts()) {
        // Searching for the first part of the password also catches a line that holds it cut
        // short.
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace nubrix::test
