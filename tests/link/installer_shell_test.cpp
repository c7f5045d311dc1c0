/*
 * Checks the shell helpers behind an installer launch: making a private folder, vetting component
 * names, splitting a command line, verifying a detached signature and starting a program. Folder
 * creation and program start report 0 or an errno value, which the tests compare directly, while a
 * signature result is only compared with 0. The tests work on real files in temporary folders, and
 * the signature test is skipped where the gpg tools are absent.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/component_name.h"
#include "platform/shell/signature.h"
#include "platform/shell/spawn.h"
#include "platform/shell/temp_folder.h"
#include "tests/link/signing_keyring.h"
#include "tests/support/temp_dir.h"

namespace {

using nubrix::test::ReadFileBytes;
using nubrix::test::SigningKeyring;
using nubrix::test::TempDir;
using nubrix::test::WriteFileBytes;

TEST(InstallerShellTest, PrivateFolderIsNewAndOwnerOnly) {
    TempDir dir;
    const std::string path = dir.File("download");
    // With a zero umask no permission bits are stripped, so the 0700 expected below has to come
    // from CreatePrivateFolder itself. The mask belongs to the whole process, so the old one is
    // put back right after the call.
    const mode_t old = ::umask(0);
    EXPECT_EQ(nubrix::shell::CreatePrivateFolder(path), 0);
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // An existing folder, or a link planted at the name, is never reused.
    EXPECT_EQ(nubrix::shell::CreatePrivateFolder(path), EEXIST);
    // The link leads to a real directory, so EEXIST here shows that the name itself is judged and
    // not the folder it points to.
    ASSERT_EQ(::symlink(dir.Path().c_str(), dir.File("planted").c_str()), 0);
    EXPECT_EQ(nubrix::shell::CreatePrivateFolder(dir.File("planted")), EEXIST);
}

TEST(InstallerShellTest, TempPathEndsInSeparator) {
    const std::string path = nubrix::shell::GetTempPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.back(), '/');
}

TEST(InstallerShellTest, ComponentNamesMustBePlain) {
    // Single dots may stand inside a name, but two in a row are refused even in the middle, as in
    // x..y. Both slash directions are refused.
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"setup.bin", true}, {"a.b.c", true}, {"", false},     {"..", false},   {"..\\x", false},
        {"a/b", false},      {"a\\b", false}, {"x..y", false}, {"/etc", false}, {"name.sig", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nubrix::shell::IsPlainComponentName(c.name), c.plain) << c.name;
    }
}

TEST(InstallerShellTest, CommandLineSplitsAtBlanksOutsideQuotes) {
    // A quoted empty pair is one empty argument, while an empty line gives none. A run of blanks
    // and tabs separates only once, and shell characters stay plain text.
    const struct {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"\"/opt/nubrix/bin/nubrix\" /profile Studio",
         {"/opt/nubrix/bin/nubrix", "/profile", "Studio"}},
        {"\"/a b/c\"  x\t\"y z\"", {"/a b/c", "x", "y z"}},
        {"\"\"", {""}},
        {"", {}},
        {"; rm -rf $HOME", {";", "rm", "-rf", "$HOME"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nubrix::shell::SplitCommandLine(c.line), c.arguments) << c.line;
    }
}

class SignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps GoogleTest from running the test body, so the
        // body can count on a usable keyring and file.
        if (!SigningKeyring::GpgAvailable()) {
            GTEST_SKIP() << "gpg and gpgv (package gnupg) are needed";
        }
        ASSERT_TRUE(m_keyring.Ready());
        m_file = m_dir.File("setup.bin");
        WriteFileBytes(m_file, "installer bytes");
    }

    TempDir m_dir;
    SigningKeyring m_keyring;
    std::string m_file;
};

TEST_F(SignatureTest, OnlyAGoodSignatureFromTheKeyringVerifies) {
    ASSERT_TRUE(m_keyring.Sign(m_file));
    EXPECT_EQ(
        nubrix::shell::VerifyDetachedSignature(m_file, m_file + ".sig", m_keyring.KeyringPath()),
        0);
    // No keyring: nothing verifies.
    EXPECT_NE(nubrix::shell::VerifyDetachedSignature(m_file, m_file + ".sig", ""), 0);
    // A keyring that does not hold the signer's key.
    SigningKeyring other;
    ASSERT_TRUE(other.Ready());
    EXPECT_NE(nubrix::shell::VerifyDetachedSignature(m_file, m_file + ".sig", other.KeyringPath()),
              0);
    // The file changed after signing.
    WriteFileBytes(m_file, "replaced bytes");
    EXPECT_NE(
        nubrix::shell::VerifyDetachedSignature(m_file, m_file + ".sig", m_keyring.KeyringPath()),
        0);
    // No signature at all.
    EXPECT_NE(nubrix::shell::VerifyDetachedSignature(m_file, m_dir.File("none.sig"),
                                                     m_keyring.KeyringPath()),
              0);
}

TEST(InstallerSpawnTest, ProgramGetsTheArgumentsUnchangedWithoutAShell) {
    TempDir dir;
    const std::string program = dir.File("installer");
    const std::string out = dir.File("arguments");
    // The script writes to a .tmp name and renames it when done, so the poll below cannot find the
    // output file half written.
    WriteFileBytes(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"" + out +
                                ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    ASSERT_EQ(nubrix::shell::SpawnProgram(program, {"a b", "$HOME", ";true"}), 0);
    // The child runs on its own, so its output is polled for, up to 5000 times with a pause of at
    // least 1 ms.
    for (int i = 0; i < 5000 && ::access(out.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ReadFileBytes(out), "a b|$HOME|;true|");
    EXPECT_EQ(nubrix::shell::SpawnProgram(dir.File("missing"), {}), ENOENT);
}

}  // namespace
