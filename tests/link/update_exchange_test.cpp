#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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
    // blocks of blockBytes, until nothing more is asked or stop holds.
    void ServeDownload(const std::vector<Component>& components,
                       const std::function<bool()>& stop = nullptr,
                       std::size_t blockBytes = 16350) {
        for (int pass = 0; pass < 200000; ++pass) {
            if (stop && stop()) {
                return;
            }
            Pass();
            const std::vector<Frame> frames = Sent();
            if (frames.empty()) {
                return;
            }
            for (const Frame& frame : frames) {
                const std::uint16_t index = Le16At(frame.payload, 4);
                if (frame.id == 5 && index < components.size()) {
                    const Component& c = components[index];
                    Receive(6, ComponentInfo(c.name, static_cast<std::uint32_t>(c.data.size()),
                                             c.launchMode));
                } else if (frame.id == 7 && index < components.size()) {
                    const std::uint16_t block = Le16At(frame.payload, 6);
                    requestedBlocks.push_back(block);
                    Receive(8, Block(block, components[index].data.substr(block * blockBytes,
                                                                          blockBytes)));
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
        data[i] = static_cast<char>(i * 7);
    }
    OfferUpdate(40000 + 5, 2, 0);
    Handler().SetDownloadDecision(true);
    const std::vector<Component> components = {{"data.bin", data, 0}, {"notes.txt", "hello", 0}};
    // Up to the second component's request.
    ServeDownload(components, [&] { return requestedBlocks.size() == 3; });
    const std::string folder = Handler().GetDownloadFolder();
    EXPECT_EQ(ReadFileBytes(folder + "/data.bin"), data);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    ServeDownload(components);
    EXPECT_EQ(requestedBlocks, (std::vector<std::uint16_t>{0, 1, 2, 0}));
    EXPECT_EQ(Handler().GetBlocksReceived(), 2u);
    // Nothing to install: the operator is told, the files go and the login follows.
    EXPECT_TRUE(Handler().IsDownloadFinished());
    EXPECT_FALSE(Handler().IsDownloadSucceeded());
    EXPECT_EQ(Handler().GetFailureText(),
              "The update was downloaded but not installed: it holds no installer.");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_WAIT);
    EXPECT_FALSE(Handler().IsCloseRequested());
}

TEST_F(UpdateExchangeTest, RefusedNamesEndTheDownloadWithoutAFile) {
    for (const std::string name : {"..\\setup.bin", "../setup.bin", "sub/setup.bin", "..", ""}) {
        SCOPED_TRACE(name);
        DebugOutputCapture capture;
        OfferUpdate(10, 1, 0);
        Handler().SetDownloadDecision(true);
        ServeDownload({{name, "0123456789", 2}});
        EXPECT_TRUE(Handler().IsDownloadFinished());
        EXPECT_FALSE(Handler().IsDownloadSucceeded());
        EXPECT_TRUE(Handler().IsCloseRequested());
        EXPECT_TRUE(requestedBlocks.empty());
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.File("tmp")));
        EXPECT_TRUE(capture.Contains("ERROR: Component name refused: \"" + name +
                                     "\" is not a plain file name"))
            << ::testing::PrintToString(capture.Texts());
        EXPECT_NE(Handler().GetFailureText().find("not a plain file name"), std::string::npos);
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

// A cancel takes effect at the next pass, whether the server answers the block asked for
// or not; the login follows and the files go.
TEST_F(UpdateExchangeTest, CancelTakesEffectAtTheNextPass) {
    for (const bool blockArrives : {false, true}) {
        SCOPED_TRACE(blockArrives ? "a block arrives" : "no block arrives");
        OfferUpdate(40000, 1, 1);
        Handler().SetDownloadDecision(true);
        Pass();
        Sent();
        Receive(6, ComponentInfo("data.bin", 40000, 0));
        Pass();
        Sent();
        Receive(8, Block(0, std::string(16350, 'a')));
        Pass();
        Sent();
        const std::string folder = Handler().GetDownloadFolder();
        ASSERT_TRUE(std::filesystem::exists(folder + "/data.bin"));
        Handler().Cancel();
        if (blockArrives) {
            Receive(8, Block(1, std::string(16350, 'b')));
        }
        Pass();
        EXPECT_FALSE(Handler().IsDownloadFinished());
        EXPECT_TRUE(Handler().GetFailureText().empty());
        EXPECT_FALSE(std::filesystem::exists(folder));
        Pass();
        EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_WAIT);
        const std::vector<Frame> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 1000);
        // A block arriving now touches nothing.
        Receive(8, Block(1, std::string(16350, 'b')));
        EXPECT_FALSE(std::filesystem::exists(folder));
        Handler().OnDisconnected();
    }
}

// The block number has 16 bits: a component the usual blocks cannot carry is refused
// before its first block, and one the server cuts finer never starts again at block 0.
TEST_F(UpdateExchangeTest, ComponentBeyondTheBlockNumberIsRefused) {
    const DWORD limit = CServerConnectionUpdateSubHandler::kMaxComponentBytes;
    EXPECT_EQ(limit, 65536u * 16350u);
    for (const DWORD size : {limit + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        DebugOutputCapture capture;
        OfferUpdate(size, 1, 0);
        Handler().SetDownloadDecision(true);
        Pass();
        Sent();
        Receive(6, ComponentInfo("huge.bin", size, 0));
        EXPECT_TRUE(Handler().IsDownloadFinished());
        EXPECT_FALSE(Handler().IsDownloadSucceeded());
        EXPECT_TRUE(Handler().IsCloseRequested());
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.File("tmp")));
        EXPECT_TRUE(capture.Contains("needs more than 65536 blocks: download refused"));
        EXPECT_EQ(Handler().GetFailureText(), "The update was not downloaded: huge.bin (" +
                                                  std::to_string(size) +
                                                  " bytes) is larger than a download can carry.");
        Handler().OnDisconnected();
    }
    // The largest that fits is fetched.
    OfferUpdate(limit, 1, 0);
    Handler().SetDownloadDecision(true);
    Pass();
    Sent();
    Receive(6, ComponentInfo("huge.bin", limit, 0));
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_BLOCK_REQUEST);
}

TEST_F(UpdateExchangeTest, BlockNumberNeverStartsAgain) {
    DebugOutputCapture capture;
    // 65,540 bytes in blocks of one byte: block 65535 leaves four bytes missing.
    OfferUpdate(65540, 1, 0);
    Handler().SetDownloadDecision(true);
    ServeDownload({{"data.bin", std::string(65540, 'x'), 0}}, nullptr, 1);
    ASSERT_EQ(requestedBlocks.size(), 65536u);
    EXPECT_EQ(requestedBlocks.back(), 65535);
    EXPECT_TRUE(Handler().IsDownloadFinished());
    EXPECT_FALSE(Handler().IsDownloadSucceeded());
    EXPECT_TRUE(Handler().IsCloseRequested());
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.File("tmp")));
    EXPECT_TRUE(capture.Contains("65536 of 65540 bytes after block 65535: download failed"));
    EXPECT_EQ(Handler().GetFailureText(),
              "The update was not downloaded: data.bin did not arrive as announced.");
}

// Each block is written once, in order, and the file ends at exactly the announced size.
TEST_F(UpdateExchangeTest, BlocksFillTheFileExactlyOnce) {
    const struct {
        const char* what;
        std::vector<std::pair<std::uint16_t, std::string>> blocks;
        bool complete;
    } cases[] = {
        {"in order", {{0, "01234"}, {1, "56789"}}, true},
        {"a block twice", {{0, "01234"}, {0, "01234"}, {1, "56789"}}, true},
        {"an earlier block again", {{0, "012"}, {1, "345"}, {0, "012"}, {2, "6789"}}, true},
        {"past the size", {{0, "01234"}, {1, "567890"}}, false},
        {"one block past the size", {{0, "0123456789A"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OfferUpdate(10, 1, 0);
        Handler().SetDownloadDecision(true);
        Pass();
        Sent();
        Receive(6, ComponentInfo("data.bin", 10, 0));
        for (const auto& [number, data] : c.blocks) {
            Pass();
            Sent();
            Receive(8, Block(number, data));
        }
        EXPECT_TRUE(Handler().IsDownloadFinished());
        EXPECT_FALSE(Handler().IsDownloadSucceeded());
        // A complete download goes on to the installer, and this one holds none.
        EXPECT_EQ(Handler().GetFailureText(),
                  c.complete ? "The update was downloaded but not installed: it holds no "
                               "installer."
                             : "The update was not downloaded: data.bin did not arrive as "
                               "announced.");
        EXPECT_EQ(Handler().IsCloseRequested(), !c.complete);
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.File("tmp")));
        Handler().OnDisconnected();
    }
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

// Only a verified installer starts, and then the program may end; otherwise the
// operator is told why, the files go and the login follows on this connection.
TEST_F(InstallerLaunchTest, OnlyAnInstallerSignedByTheKeyringStarts) {
    const std::string good = SignatureBy(m_keyring);
    const std::string foreign = SignatureBy(m_otherKeyring);
    const std::string badSignature =
        "The update was downloaded but not installed: its installer's signature does not "
        "verify with the keyring " +
        m_keyring.KeyringPath() + ".";
    const struct {
        const char* what;
        bool keyring;
        std::vector<Component> components;
        std::string cause;  // empty: starts
        std::string failure;
    } cases[] = {
        {"unsigned", true, {{"setup.sh", m_installer, 2}}, "does not verify", badSignature},
        {"signed by another key",
         true,
         {{"setup.sh", m_installer, 2}, {"setup.sh.sig", foreign, 0}},
         "does not verify",
         badSignature},
        {"no keyring set",
         false,
         {{"setup.sh", m_installer, 2}, {"setup.sh.sig", good, 0}},
         "no UpdateKeyring in the profile: the signature cannot be checked",
         "The update was downloaded but not installed: no keyring to check its signature is "
         "set up (UpdateKeyring in the profile)."},
        {"changed after signing",
         true,
         {{"setup.sh", m_installer + "#", 2}, {"setup.sh.sig", good, 0}},
         "does not verify",
         badSignature},
        {"signed",
         true,
         {{"readme", "x", 0}, {"setup.sh", m_installer, 2}, {"setup.sh.sig", good, 0}},
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugOutputCapture capture;
        g_appProfile.WriteString("UpdateKeyring", c.keyring ? m_keyring.KeyringPath() : "");
        OfferUpdate(1000, static_cast<std::uint16_t>(c.components.size()), 0);
        Handler().SetDownloadDecision(true);
        ServeDownload(c.components);
        const bool starts = c.cause.empty();
        EXPECT_TRUE(Handler().IsDownloadFinished());
        EXPECT_EQ(Handler().IsDownloadSucceeded(), starts);
        EXPECT_EQ(capture.Contains("LaunchUpdateInstaller: Failed to spawn"), !starts)
            << ::testing::PrintToString(capture.Texts());
        EXPECT_EQ(Handler().GetFailureText(), c.failure);
        if (starts) {
            EXPECT_TRUE(Handler().IsCloseRequested());
            ASSERT_TRUE(InstallerRan());
            EXPECT_EQ(ReadFileBytes(m_output), "/opt/nubrix/bin/nubrix|/profile|Studio|");
            // The installer runs from the folder: it stays.
            EXPECT_TRUE(std::filesystem::exists(Handler().GetDownloadFolder() + "/setup.sh"));
        } else {
            EXPECT_TRUE(capture.Contains("LaunchUpdateInstaller: " + c.cause) ||
                        capture.Contains(c.cause))
                << ::testing::PrintToString(capture.Texts());
            EXPECT_FALSE(Handler().IsCloseRequested());
            EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_WAIT);
            EXPECT_FALSE(std::filesystem::exists(Handler().GetDownloadFolder()));
            EXPECT_FALSE(std::filesystem::exists(m_output));
        }
        Handler().OnDisconnected();
    }
}

// An installer that verifies but cannot be started is reported the same way.
TEST_F(InstallerLaunchTest, InstallerThatCannotStartIsReported) {
    DebugOutputCapture capture;
    g_appProfile.WriteString("UpdateKeyring", m_keyring.KeyringPath());
    // A file without a "#!" line and not in a format the system runs.
    const std::string installer = "\x01\x02 not a program";
    const std::string file = m_dir.File("setup.bin");
    WriteFileBytes(file, installer);
    ASSERT_TRUE(m_keyring.Sign(file));
    OfferUpdate(100, 2, 0);
    Handler().SetDownloadDecision(true);
    ServeDownload(
        {{"setup.bin", installer, 1}, {"setup.bin.sig", ReadFileBytes(file + ".sig"), 0}});
    EXPECT_TRUE(Handler().IsDownloadFinished());
    EXPECT_FALSE(Handler().IsDownloadSucceeded());
    EXPECT_TRUE(capture.Contains("LaunchUpdateInstaller: the installer could not be started: "))
        << ::testing::PrintToString(capture.Texts());
    EXPECT_EQ(Handler().GetFailureText().rfind(
                  "The update was downloaded but its installer could not be started (", 0),
              0u)
        << Handler().GetFailureText();
    EXPECT_FALSE(std::filesystem::exists(Handler().GetDownloadFolder()));
    EXPECT_EQ(Handler().GetSessionState(), SESSION_STATE_LOGIN_WAIT);
}

}  // namespace
}  // namespace nubrix::test
