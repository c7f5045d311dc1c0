// Another local user against the store in a folder all users share: a lock held for
// good, a file planted under a name a writer might use, a disk that is full. None of
// them hangs the program or makes a write fail without saying why.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "tests/platform/registry_fixture.h"
#include "tests/support/held_lock.h"

namespace nubrix::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
// A user without an entry of its own, other than nobody.
constexpr uid_t kOtherUser = 65533;
// The child could not take the role the test needs.
constexpr int kCannotRun = 100;

// Runs body in a child process and gives back what it wrote to the pipe, or nullopt
// when the child could not set itself up.
template <typename Body>
std::optional<std::string> InChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::optional<std::string> report = body();
        if (!report) {
            _exit(kCannotRun);
        }
        const bool written =
            write(fds[1], report->data(), report->size()) == static_cast<ssize_t>(report->size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannotRun) {
        EXPECT_TRUE(WIFEXITED(status)) << "child ended with " << status;
        return std::nullopt;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return report;
}

std::string TraceReport() {
    std::string report;
    for (const std::string& line : RegistryTraceLines::Take()) {
        report += "traced: " + line + "\n";
    }
    return report;
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("HKEY_USERS.reg.tmp-")) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(RegistryStoreTest, LockHeldByAnotherProcessEndsTheWaitWithItsOwnerReported) {
    CRegKey opened;
    ASSERT_EQ(opened.Create(HKEY_USERS, "A"), ERROR_SUCCESS);
    ASSERT_EQ(opened.SetDWORDValue("x", 1), ERROR_SUCCESS);
    const std::string lockPath = UsersFile() + ".lock";
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(lockPath.c_str(), kNobody, kNobody), 0);
    }
    const std::string stored = ReadFileBytes(UsersFile());
    HeldLock held(lockPath);
    ASSERT_TRUE(held.IsHeld());
    RegistryTraceLines::Take();

    // Another thread, so that a wait without end fails the test instead of hanging it.
    auto done = std::async(std::launch::async, [&opened] {
        std::vector<LONG> results;
        CRegKey key;
        DWORD value = 0;
        results.push_back(key.Open(HKEY_USERS, "A", KEY_READ));
        results.push_back(key.Create(HKEY_USERS, "B"));
        results.push_back(opened.QueryDWORDValue("x", value));
        results.push_back(opened.SetDWORDValue("x", 2));
        // The other roots are not held up.
        CRegKey user;
        results.push_back(user.Create(HKEY_CURRENT_USER, "Software"));
        return results;
    });
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        held.Release();
        done.wait();
        FAIL() << "the store waited for the lock without end";
    }
    EXPECT_EQ(done.get(),
              (std::vector<LONG>{ERROR_LOCK_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_LOCK_VIOLATION,
                                 ERROR_LOCK_VIOLATION, ERROR_SUCCESS}));
    EXPECT_EQ(ReadFileBytes(UsersFile()), stored);
    const std::vector<std::string> lines = RegistryTraceLines::Take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string owner = asRoot ? "nobody (uid 65534)" : "uid " + std::to_string(geteuid());
    EXPECT_EQ(lines[0].find("***ERROR*** Registry lock file " + lockPath + ", owned by "), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(owner), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("is held by another process for more than 5 seconds; the registry "
                            "file beside it is neither read nor written while the lock is held"),
              std::string::npos)
        << lines[0];

    // Once the lock is free, the store is used again.
    held.Release();
    DWORD value = 0;
    EXPECT_EQ(opened.QueryDWORDValue("x", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(opened.SetDWORDValue("x", 3), ERROR_SUCCESS);
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

// A user other than the writer left a file under the one name a writer of old used for
// its temporary file, in a folder with the sticky bit, where no other user can remove it.
TEST_F(RegistryStoreTest, FileOfAnotherUserUnderATemporaryNameDoesNotStopWrites) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs two users: run as root";
    }
    fs::create_directories(m_machine);
    ASSERT_EQ(chmod(m_machine.c_str(), 01777), 0);
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0711), 0);
    const std::string planted = UsersFile() + ".tmp";
    const std::string plantedBytes = "another user's file\n";
    WriteFileBytes(planted, plantedBytes);
    ASSERT_EQ(chown(planted.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0600), 0);

    const std::optional<std::string> report = InChild([&]() -> std::optional<std::string> {
        if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
            return std::nullopt;
        }
        ForgetCache();
        CRegKey key;
        std::string results = std::to_string(key.Create(HKEY_USERS, "A")) + " ";
        results += std::to_string(key.SetDWORDValue("x", 1)) + " ";
        results += std::to_string(key.SetDWORDValue("y", 2)) + "\n";
        return results + TraceReport();
    });
    ASSERT_TRUE(report.has_value()) << "cannot become another user here";
    EXPECT_EQ(*report, "0 0 0\n");
    EXPECT_EQ(ReadFileBytes(planted), plantedBytes);
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_TRUE(TemporaryFilesIn(m_machine).empty());
    ForgetCache();
    CRegKey key;
    DWORD value = 0;
    ASSERT_EQ(key.Open(HKEY_USERS, "A", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryDWORDValue("y", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
}

TEST_F(RegistryStoreTest, TemporaryFileOfADeadWriterIsRemovedAndAnotherUsersIsLeft) {
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_USERS, "A"), ERROR_SUCCESS);
    const std::string dead = UsersFile() + ".tmp-0123456789abcdef";
    const std::string foreign = UsersFile() + ".tmp-fedcba9876543210";
    WriteFileBytes(dead, "a dead writer's half");
    WriteFileBytes(foreign, "another user's file");
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(foreign.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(key.SetDWORDValue("x", 1), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_EQ(fs::exists(foreign), asRoot);
}

// The machine folder on a small file system of its own, in a mount namespace of the
// child's own.
TEST_F(RegistryStoreTest, WriteToAFullDiskIsReportedWithItsReason) {
    const std::optional<std::string> report = InChild([&]() -> std::optional<std::string> {
        fs::create_directories(m_machine);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", m_machine.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            return std::nullopt;
        }
        ForgetCache();
        std::string results;
        auto note = [&results](LONG result) { results += std::to_string(result) + " "; };
        CRegKey key;
        note(key.Create(HKEY_USERS, "A"));
        note(key.SetDWORDValue("x", 1));
        // Fills the file system to its last byte.
        const std::string filler = m_machine + "/filler";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
        const std::vector<std::uint8_t> big(8192, 0x5A);
        note(key.SetBinaryValue("big", big.data(), big.size()));
        note(key.SetBinaryValue("big", big.data(), big.size()));
        // What was stored before is still there, and nothing was left behind.
        DWORD value = 0;
        std::vector<std::uint8_t> read;
        note(key.QueryDWORDValue("x", value));
        note(static_cast<LONG>(value));
        note(key.QueryBinaryValue("big", &read));
        note(static_cast<LONG>(TemporaryFilesIn(m_machine).size()));
        results += "\n" + TraceReport();
        // With room again, the write goes through.
        unlink(filler.c_str());
        note(key.SetBinaryValue("big", big.data(), big.size()));
        return results + "\n" + TraceReport();
    });
    if (!report) {
        GTEST_SKIP() << "cannot mount a file system of its own here";
    }
    EXPECT_EQ(*report,
              "0 0 112 112 0 1 2 0 \n"
              "traced: ***ERROR*** Registry file " +
                  UsersFile() +
                  " is not written (writing the temporary file failed: No space left "
                  "on device); the change is not stored\n"
                  "0 \n");
}

}  // namespace
}  // namespace nubrix::test
