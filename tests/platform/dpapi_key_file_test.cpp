// Key files another local user could have swapped or planted: writable by others,
// owned by another user, a symbolic link or a FIFO in the key's place. The key is not
// used, so what it protects reads as missing, and the trace says why and how to mend it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dpapi/dpapi.h"
#include "platform/registry/store.h"
#include "platform/win32/errors.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr uid_t kOtherUser = 4242;

struct KeyFileCase {
    const char* name;
    // Changes the key file at path; false when this process cannot (the test is skipped).
    std::function<bool(const std::string& path)> change;
    // A fragment of the trace when the key is refused; null when it is still used.
    const char* refusal;
};

void PrintTo(const KeyFileCase& c, std::ostream* out) {
    *out << c.name;
}

bool Chmod(const std::string& path, mode_t mode) {
    return chmod(path.c_str(), mode) == 0;
}

// The key moves elsewhere and path becomes a link to it.
bool ReplaceByLink(const std::string& path) {
    const std::string moved = path + ".elsewhere";
    fs::rename(path, moved);
    fs::create_symlink(moved, path);
    return true;
}

// The kind of file at path and, for a regular file, its bytes and mode.
std::string Describe(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return "missing";
    }
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    if (S_ISREG(st.st_mode)) {
        text += " " + nubrix::test::ReadFileBytes(path);
    }
    return text;
}

bool ReplaceByFifo(const std::string& path) {
    fs::remove(path);
    return mkfifo(path.c_str(), 0600) == 0;
}

class DpapiKeyFileTest : public ::testing::TestWithParam<KeyFileCase> {
protected:
    void SetUp() override {
        m_user = m_dir.File("user");
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_user});
    }
    void TearDown() override { nubrix::registry::ResetStoreLocation(); }

    // Protect and unprotect on another thread, so that an open blocked on a FIFO fails
    // the test instead of hanging it (a writer is then opened to release it).
    std::vector<BOOL> ProtectAndUnprotect(const Bytes& blob) {
        auto done = std::async(std::launch::async, [&blob] {
            Bytes out = {1};
            const BOOL unprotected = CryptUnprotectData(blob.data(), blob.size(), 0, &out);
            const bool emptyOnFailure = unprotected || out.empty();
            Bytes fresh;
            const BOOL protectedAgain = CryptProtectData(blob.data(), 4, 0, &fresh);
            return std::vector<BOOL>{unprotected, protectedAgain, emptyOnFailure};
        });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked opening " << KeyPath();
            const int release = open(KeyPath().c_str(), O_WRONLY | O_NONBLOCK);
            done.wait();
            close(release);
        }
        return done.get();
    }

    std::string KeyPath() const { return m_user + "/user.key"; }

    nubrix::test::TempDir m_dir;
    std::string m_user;
};

TEST_P(DpapiKeyFileTest, KeyIsUsedOnlyWhenNoOtherUserCouldHaveSwappedIt) {
    const Bytes clear = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes blob;
    ASSERT_TRUE(CryptProtectData(clear.data(), clear.size(), 0, &blob));
    if (!GetParam().change(KeyPath())) {
        GTEST_SKIP() << "this process cannot make that key file";
    }
    const std::string before = Describe(KeyPath());
    nubrix::test::DebugOutputCapture trace;

    const std::vector<BOOL> results = ProtectAndUnprotect(blob);

    const bool used = GetParam().refusal == nullptr;
    EXPECT_EQ(results[0], used ? TRUE : FALSE) << "unprotect";
    EXPECT_EQ(results[1], used ? TRUE : FALSE) << "protect";
    EXPECT_TRUE(results[2]) << "a refused unprotect leaves nothing in its output";
    if (used) {
        EXPECT_TRUE(trace.Texts().empty());
    } else {
        EXPECT_TRUE(trace.Contains(KeyPath() + " " + GetParam().refusal))
            << (trace.Texts().empty() ? "no trace" : trace.Texts()[0]);
    }
    EXPECT_EQ(Describe(KeyPath()), before) << "the key file was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Files, DpapiKeyFileTest,
    ::testing::Values(
        KeyFileCase{"Private", [](const std::string&) { return true; }, nullptr},
        KeyFileCase{"ReadableByGroupAndOthers",
                    [](const std::string& path) { return Chmod(path, 0644); }, nullptr},
        KeyFileCase{"WritableByGroup", [](const std::string& path) { return Chmod(path, 0620); },
                    "is writable by group or others (mode 0620); the values protected with it "
                    "are not used until it is made private: chmod 600"},
        KeyFileCase{"WritableByOthers", [](const std::string& path) { return Chmod(path, 0602); },
                    "is writable by group or others (mode 0602)"},
        KeyFileCase{"OwnedByAnotherUser",
                    [](const std::string& path) {
                        // Root can give the file away; other users cannot.
                        return chown(path.c_str(), kOtherUser, static_cast<gid_t>(-1)) == 0;
                    },
                    "belongs to user 4242, not to this user"},
        KeyFileCase{"SymbolicLink", ReplaceByLink,
                    "is a symbolic link, which is not followed; the values protected with it "
                    "are not used until the key file itself is put in its place"},
        KeyFileCase{"Fifo", ReplaceByFifo, "is a FIFO, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
