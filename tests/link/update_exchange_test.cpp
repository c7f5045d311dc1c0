/*
 * Plays the server against the client's update handler and checks how a session moves from the
 * compatibility verdict through the offer, the decision and the block download to login, closing
 * or starting an installer. Receive hands the handler a message, Pass lets it act, and Sent takes
 * out the frames it produced, so old frames must be taken before new ones are judged. Messages 2,
 * 4, 6 and 8 carry the verdict, offer, component and block; requests 5 and 7 ask for the last two.
 * InstallerLaunchTest adds real gpg signatures on top.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/version_info.h"
#include "config/device_registry.h"
#include "link/server_connection_update_sub_handler.h"
#include "platform/win32/time.h"
#include "tests/link/session_fixture.h"
#include "tests/link/signing_keyring.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {
namespace {

// Takes ints so that bytes above 0x7F can be listed without a narrowing error; zero bytes are
// kept.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// One file the played server offers. launchMode goes out as the last byte of the component
// message: 2 for a file to be started, 0 for one that is only stored.
struct Component {
    std::string name;
    std::string data;
    std::uint8_t launchMode = 0;
};

class UpdateExchangeTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Download folders go below this test's own folder.
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because setenv below may invalidate the pointer from getenv. The flag
        // beside it tells an unset variable from an empty one, so that TearDown can restore
        // either.
        m_oldTmp = old != nullptr ? old : "";
        m_hadTmp = old != nullptr;
        std::filesystem::create_directories(m_dir.File("tmp"));
        setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
        // The folder name holds the tick: each download gets a tick of its own.
        nubrix::win32::DriveTickCount(0x1000);
    }
    void TearDown() override {
        nubrix::win32::ReleaseTickCount();
        if (m_hadTmp) {
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        SessionFixture::TearDown();
    }

    // Connects and answers up to the offer: an update of the given size and count.
    void OfferUpdate(std::uint32_t totalSize, std::uint16_t components, std::uint8_t ask) {
        // A test may download several times; without a new tick the second folder name would equal
        // the first, and an existing folder is refused.
        nubrix::win32::AdvanceTickCount(5000);
        Connect();
        Pass();
        Sent();
        Receive(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 1));
        Pass();
        Sent();
        // The first number comes back in the name of the download folder, and a nonzero ask makes
        // the update optional.
        Receive(4, PayloadBuilder().U32(0x40000000u).U32(totalSize).U16(components).U8(ask).Get());
    }

    static std::string ComponentInfo(const std::string& name, std::uint32_t size,
                                     std::uint8_t mode) {
        // The leading field is 0 for later components too, and the handler still accepts them.
        return PayloadBuilder().U16(0).Utf16Field(name, 202).U32(size).U8(mode).Get();
    }

    // The length travels in 16 bits, so data must stay below 65536 bytes; the blocks served here
    // hold at most 16350.
    static std::string Block(std::uint16_t number, const std::string& data) {
        return PayloadBuilder()
            .U16(number)
            .U16(static_cast<std::uint16_t>(data.size()))
            .Bytes(data)
            .Get();
    }

    // Plays the server for the download: answers every request from components, in
    // blocks of 16350 bytes, until nothing more is asked.
    void ServeDownload(const std::vector<Component>& components) {
        // The limit keeps a handler that asks forever from hanging the test; the caller's
        // expectations then report the failure.
        for (int pass = 0; pass < 1000; ++pass) {
            Pass();
            const std::vector<Frame> frames = Sent();
            if (frames.empty()) {
                return;
            }
            for (const Frame& frame : frames) {
                // The component index follows the 32-bit identifier, and a block request has its
                // block number right after that. An index past the list gets no answer.
                const std::uint16_t index = Le16At(frame.payload, 4);
                if (frame.id == 5 && index < components.size()) {
                    const Component& c = components[index];
                    Receive(6, ComponentInfo(c.name, static_cast<std::uint32_t>(c.data.size()),
                                             c.launchMode));
                } else if (frame.id == 7 && index < components.size()) {
                    const std::uint16_t block = Le16At(frame.payload, 6);
                    requestedBlocks.push_back(block);
                    // The last block is simply shorter: of 40000 bytes, block 2 starts at 32700
                    // and holds 7300. A start beyond the data would make substr throw.
                    Receive(8, Block(block, components[index].data.substr(block * 16350u, 16350)));
                }
            }
        }
    }

    // Block numbers in the order asked, over all components, so numbering starts again at 0 with
    // each new one.
    std::vector<std::uint16_t> requestedBlocks;
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

// The compatibility request leaves as one frame with the identifier and our version.
TEST_F(UpdateExchangeTest, CompatibilityRequestIsSentFirst) {
    Connect();
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_COMPATIBILITY_REQUEST);
    Pass();
    DWORD version = 0;
    g_appVersion.Pack(&version);
    // 0x1C is 28, the whole frame with both markers: 20 bytes up to and including the identifier,
    // 4 of version and 4 of end marker. The identifier is 0x8071C6ED in little-endian order.
    const std::string expected = Bytes({0x55, 0xAA, 0x00, 0xFF, 0x1C, 0,    0,    0,    0,   0, 0,
                                        0,    0x01, 0x00, 0x00, 0x00, 0xED, 0xC6, 0x71, 0x80}) +
                                 PayloadBuilder().U32(version).Get() +
                                 Bytes({0xFF, 0x00, 0xAA, 0x55});
    EXPECT_EQ(SentFrames(), std::vector<std::string>{expected});
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_COMPATIBILITY_WAIT);
}

TEST_F(UpdateExchangeTest, CompatibilityAnswerDecidesTheNextStep) {
    // Packs to 0x33100600. The row using it has the trusted id and a positive verdict, so the
    // version alone causes the refusal.
    const std::uint32_t old = (3u << 28) | (3u << 24) | (1u << 20) | (6u << 8);
    const struct {
        const char* what;
        std::string payload;
        bool compatible;
        bool update;
        int state;
    } cases[] = {
        {"compatible", CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 0), true,
         false, SESSION_STATE_LOGIN_REQUEST},
        {"update offered", CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 1),
         true, true, SESSION_STATE_INFO_REQUEST},
        {"not compatible", CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 0, 0),
         false, false, SESSION_STATE_IDLE},
        {"untrusted id", CompatibilityAnswer(0x12345678u, TrustedServerVersion(), 1, 1), false,
         false, SESSION_STATE_IDLE},
        {"too old", CompatibilityAnswer(kTrustedServerId, old, 1, 0), false, false,
         SESSION_STATE_IDLE},
        {"short form", std::string(2, '\x01'), false, false, SESSION_STATE_IDLE},
        {"cut answer", std::string(7, '\x01'), false, false, SESSION_STATE_IDLE},
    };
    // All rows share one handler; OnDisconnected at the end of each round clears the way for the
    // next Connect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        Pass();
        Sent();
        Receive(2, c.payload);
        EXPECT_EQ(Handler().IsCompatible(), c.compatible);
        EXPECT_EQ(Handler().GetSessionState(), c.state);
        // A refusal goes back to idle and also asks for the connection to be closed; the accepted
        // rows do neither.
        EXPECT_EQ(Handler().IsCloseRequested(), c.state == SESSION_STATE_IDLE);
        if (!c.update) {
            // The verdict is known: the wait returns at once with "no update".
            EXPECT_FALSE(Handler().WaitForUpdateCheck());
        }
        Handler().OnDisconnected();
    }
}

// The example frame of the catalogue, then the offer's numbers.
TEST_F(UpdateExchangeTest, OfferIsAskedForAndRead) {
    // The expected block count is the size divided by 16350, rounded down, plus one: 16350 gives
    // 2, 16349 gives 1, and an empty update still counts 1.
    const struct {
        std::uint32_t totalSize;
        std::uint32_t totalBlocks;
        std::uint8_t ask;
    } cases[] = {{16350, 2, 1}, {16349, 1, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        Connect();
        Pass();
        Sent();
        Receive(2, CompatibilityAnswer(kTrustedServerId, TrustedServerVersion(), 1, 1));
        Pass();
        // The request has no payload beyond the identifier, so its length is 0x18, or 24 bytes.
        EXPECT_EQ(SentFrames(),
                  std::vector<std::string>{Bytes({0x55, 0xAA, 0x00, 0xFF, 0x18, 0,   0, 0,    0,
                                                  0,    0,    0,    0x03, 0,    0,   0, 0xED, 0xC6,
                                                  0x71, 0x80, 0xFF, 0x00, 0xAA, 0x55})});
        Receive(4, PayloadBuilder().U32(0x40000000u).U32(c.totalSize).U16(1).U8(c.ask).Get());
        EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_DOWNLOAD_DECISION);
        EXPECT_EQ(Handler().GetTotalBlocks(), c.totalBlocks);
        EXPECT_EQ(Handler().IsUpdateOptional(), c.ask != 0);
        EXPECT_TRUE(Handler().WaitForUpdateCheck());
        Handler().OnDisconnected();
    }
}

// The operator's decision stands, whatever re-asked offer arrives after it.
TEST_F(UpdateExchangeTest, LateOfferDoesNotUndoTheDecision) {
    OfferUpdate(100, 1, 1);
    // After this much time without a decision the handler goes back to asking for the offer, which
    // opens the window the test needs.
    nubrix::win32::AdvanceTickCount(1000);
    Pass();  // re-asks
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_INFO_REQUEST);
    Pass();
    ASSERT_EQ(Sent().size(), 1u);
    // Decided while the answer to the second request is still on its way; that answer must not
    // bring the decision state back.
    Handler().SetDownloadDecision(false);
    Receive(4, PayloadBuilder().U32(0x40000000u).U32(100).U16(1).U8(1).Get());
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_REQUEST);
    // The same while the re-ask is only due: the decision is not turned into a request.
    Handler().SetDownloadDecision(false);
    Pass();
    const std::vector<Frame> sent = Sent();
    // A single frame with id 1000, and not another offer request with id 3, shows that the session
    // went on to login.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 1000);
}

TEST_F(UpdateExchangeTest, ComponentsAreFetchedBlockByBlock) {
    std::string data(40000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The pattern repeats every 256 bytes, and 16350 is not a multiple of 256, so swapped or
        // repeated blocks would change the file's content.
        data[i] = static_cast<char>(i * 7);
    }
    OfferUpdate(40000 + 5, 2, 0);
    Handler().SetDownloadDecision(true);
    ServeDownload({{"data.bin", data, 0}, {"notes.txt", "hello", 0}});
    // 40000 bytes need blocks 0, 1 and 2 (16350, 16350 and 7300 bytes); the five bytes of the
    // second file fit in its block 0.
    EXPECT_EQ(requestedBlocks, (std::vector<std::uint16_t>{0, 1, 2, 0}));
    // Four blocks arrived, but the expected value is 2, the number of whole 16350-byte units in
    // 40005 bytes.
    EXPECT_EQ(Handler().GetBlocksReceived(), 2u);
    EXPECT_TRUE(Handler().IsDownloadFinished());
    EXPECT_TRUE(Handler().IsDownloadSucceeded());
    EXPECT_TRUE(Handler().IsCloseRequested());
    const std::string folder = Handler().GetDownloadFolder();
    EXPECT_EQ(ReadFileBytes(folder + "/data.bin"), data);
    EXPECT_EQ(ReadFileBytes(folder + "/notes.txt"), "hello");
    // Group and others get no access to the folder.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(UpdateExchangeTest, RefusedNamesEndTheDownloadWithoutAFile) {
    // Both kinds of separator, the parent folder and an empty name must be refused, since the name
    // comes from the server and is joined to the download folder. Launch mode 2 makes no
    // difference.
    for (const char* name : {"..\\setup.bin", "../setup.bin", "sub/setup.bin", "..", ""}) {
        SCOPED_TRACE(name);
        OfferUpdate(10, 1, 0);
        Handler().SetDownloadDecision(true);
        ServeDownload({{name, "0123456789", 2}});
        EXPECT_TRUE(Handler().IsDownloadFinished());
        EXPECT_FALSE(Handler().IsDownloadSucceeded());
        EXPECT_TRUE(Handler().IsCloseRequested());
        // The folder is made before the component's name is known, so it exists but must hold
        // nothing.
        EXPECT_TRUE(std::filesystem::is_empty(Handler().GetDownloadFolder()));
        Handler().OnDisconnected();
    }
}

TEST_F(UpdateExchangeTest, BadBlocksAreAskedForAgain) {
    OfferUpdate(10, 1, 0);
    Handler().SetDownloadDecision(true);
    Pass();
    Sent();
    Receive(6, ComponentInfo("data.bin", 10, 0));
    Pass();
    Sent();
    // Identifier, component 0, block 0: after each bad block the very same request has to leave
    // again.
    const std::string expectedRequest = PayloadBuilder().U32(0x8071C6EDu).U16(0).U16(0).Get();
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"wrong number", Block(1, "0123456789")},
        {"length past the data", PayloadBuilder().U16(0).U16(11).Bytes("0123456789").Get()},
        {"no header", std::string(3, '\0')},
    };
    // The rows run in one session without a reset, because each rejected block leaves the handler
    // where it was, waiting for block 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receive(8, c.payload);
        EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_BLOCK_REQUEST);
        Pass();
        const std::vector<Frame> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 7);
        EXPECT_EQ(sent[0].payload, expectedRequest);
    }
    EXPECT_FALSE(std::filesystem::exists(Handler().GetDownloadFolder() + "/data.bin"));
}

TEST_F(UpdateExchangeTest, CancelTakesEffectAtTheSecondBlock) {
    OfferUpdate(20000, 1, 1);
    Handler().SetDownloadDecision(true);
    Pass();
    Sent();
    Receive(6, ComponentInfo("data.bin", 20000, 0));
    Pass();
    Sent();
    // 20000 bytes make two blocks, of 16350 and 3650. Cancelling before the first arrives does not
    // stop it: block 0 is still written and block 1 requested. Only when block 1 comes does the
    // handler drop it and go on to login.
    Handler().Cancel();
    Receive(8, Block(0, std::string(16350, 'a')));
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_BLOCK_REQUEST);
    Pass();
    Sent();
    Receive(8, Block(1, std::string(3650, 'b')));
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_REQUEST);
    // A cancelled download does not count as finished.
    EXPECT_FALSE(Handler().IsDownloadFinished());
    // The part written stays; a block arriving now touches nothing.
    Receive(8, Block(1, std::string(3650, 'b')));
    EXPECT_EQ(ReadFileBytes(Handler().GetDownloadFolder() + "/data.bin"), std::string(16350, 'a'));
}

// A folder of the download's name that is there already is never used.
TEST_F(UpdateExchangeTest, ExistingDownloadFolderIsRefused) {
    DebugOutputCapture capture;
    OfferUpdate(10, 1, 0);
    char name[64];
    // Built after OfferUpdate has moved the clock and before the handler makes its folder, so that
    // both use the same tick.
    std::snprintf(name, sizeof(name), "tmp/HGT_Update_0x40000000_(%08x)", timeGetTime());
    const std::string planted = m_dir.File(name);
    std::filesystem::create_directories(planted);
    Handler().SetDownloadDecision(true);
    Pass();
    // Without a folder the update is given up, but the session goes on to login and no component
    // is requested.
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_REQUEST);
    EXPECT_TRUE(capture.Contains("ERROR: Unable to create temporary download directory!"));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(std::filesystem::is_empty(planted));
}

class InstallerLaunchTest : public UpdateExchangeTest {
protected:
    void SetUp() override {
        UpdateExchangeTest::SetUp();
        // Comes before the Ready checks: without gpg the keyrings are not ready, and the test
        // should be skipped, not fail.
        if (!SigningKeyring::GpgAvailable()) {
            GTEST_SKIP() << "gpg and gpgv (package gnupg) are needed";
        }
        ASSERT_TRUE(m_keyring.Ready());
        ASSERT_TRUE(m_otherKeyring.Ready());
        m_output = m_dir.File("installer-arguments");
        // The script writes each argument followed by a bar. It fills a .tmp file and renames it
        // at the end, so that InstallerRan can't see the output half written.
        m_installer = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"" + m_output +
                      ".tmp\"\nmv \"" + m_output + ".tmp\" \"" + m_output + "\"\n";
        // The installer is expected to get this command line split into its parts, with the quotes
        // around the program path removed.
        CServerConnectionUpdateSubHandler::SetCommandLine(
            "\"/opt/nubrix/bin/nubrix\" /profile Studio");
    }

    // Signs a copy kept outside the download folder and returns the signature's bytes, which are
    // then served as a component of their own. A second call overwrites both files.
    std::string SignatureBy(const SigningKeyring& keyring) {
        const std::string file = m_dir.File("setup.sh");
        WriteFileBytes(file, m_installer);
        EXPECT_TRUE(keyring.Sign(file));
        return ReadFileBytes(file + ".sig");
    }

    bool InstallerRan() {
        // The installer is a separate process, so its output may come later; the wait gives up
        // after about three seconds.
        for (int i = 0; i < 3000 && !std::filesystem::exists(m_output); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::filesystem::exists(m_output);
    }

    SigningKeyring m_keyring;
    SigningKeyring m_otherKeyring;
    std::string m_output;
    std::string m_installer;
};

TEST_F(InstallerLaunchTest, OnlyAnInstallerSignedByTheKeyringStarts) {
    const std::string good = SignatureBy(m_keyring);
    const std::string foreign = SignatureBy(m_otherKeyring);
    // Each row but the last breaks one condition: signature present, made by the right key,
    // keyring configured, content unchanged.
    const struct {
        const char* what;
        bool keyring;
        std::vector<Component> components;
        bool starts;
    } cases[] = {
        {"unsigned", true, {{"setup.sh", m_installer, 2}}, false},
        {"signed by another key",
         true,
         {{"setup.sh", m_installer, 2}, {"setup.sh.sig", foreign, 0}},
         false},
        {"no keyring set", false, {{"setup.sh", m_installer, 2}, {"setup.sh.sig", good, 0}}, false},
        {"changed after signing",
         true,
         {{"setup.sh", m_installer + "#", 2}, {"setup.sh.sig", good, 0}},
         false},
        {"signed",
         true,
         {{"readme", "x", 0}, {"setup.sh", m_installer, 2}, {"setup.sh.sig", good, 0}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugOutputCapture capture;
        g_appProfile.WriteString("UpdateKeyring", c.keyring ? m_keyring.KeyringPath() : "");
        // The announced size stays 1000 whatever the row's files add up to; the download succeeds
        // all the same.
        OfferUpdate(1000, static_cast<std::uint16_t>(c.components.size()), 0);
        Handler().SetDownloadDecision(true);
        ServeDownload(c.components);
        // A refused installer is still a successful download; the signature decides only whether
        // it is started.
        EXPECT_TRUE(Handler().IsDownloadSucceeded());
        EXPECT_EQ(capture.Contains("LaunchUpdateInstaller: Failed to spawn"), !c.starts)
            << ::testing::PrintToString(capture.Texts());
        if (c.starts) {
            // The signed row has to stay last: its output file is not removed, and a refused row
            // after it would find it.
            ASSERT_TRUE(InstallerRan());
            EXPECT_EQ(ReadFileBytes(m_output), "/opt/nubrix/bin/nubrix|/profile|Studio|");
        } else {
            EXPECT_FALSE(std::filesystem::exists(m_output));
        }
        Handler().OnDisconnected();
    }
}

}  // namespace
}  // namespace nubrix::test
