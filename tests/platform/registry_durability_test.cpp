// The store on disk: a killed writer loses nothing it acknowledged, concurrent
// writers lose nothing, a damaged file is reported once and never written over, and
// the files are private.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/platform/registry_fixture.h"

namespace nubrix::test {
namespace {

std::string Name(const char* prefix, std::uint32_t i) {
    return prefix + std::to_string(i);
}

bool ReadWhole(int fd, void* bytes, std::size_t count) {
    auto* at = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t got = read(fd, at, count);
        if (got <= 0) {
            return false;
        }
        at += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// A child writes DWORD v<i> = i and the text "text <i>" for i = first, first + 1, ...
// and acknowledges each i once both calls returned; it is killed after the given
// number of acknowledgements and a delay. Returns the last i acknowledged.
std::uint32_t WriteUntilKilled(std::uint32_t first, int acknowledgements,
                               useconds_t killDelayMicroseconds) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        CRegKey key;
        if (key.Create(HKEY_USERS, "Stream") != ERROR_SUCCESS) {
            _exit(2);
        }
        for (std::uint32_t i = first;; ++i) {
            if (key.SetDWORDValue(Name("v", i).c_str(), i) != ERROR_SUCCESS ||
                key.SetStringValue("Last", Name("text ", i)) != ERROR_SUCCESS ||
                write(fds[1], &i, sizeof(i)) != sizeof(i)) {
                _exit(3);
            }
        }
    }
    close(fds[1]);
    std::uint32_t last = first - 1;
    int acknowledged = 0;
    while (acknowledged < acknowledgements && ReadWhole(fds[0], &last, sizeof(last))) {
        ++acknowledged;
    }
    // The kill comes this long after an acknowledgement, so that over the rounds it
    // lands in different stages of the next write.
    usleep(killDelayMicroseconds);
    kill(child, SIGKILL);
    // Acknowledgements already in the pipe when the writer died.
    for (std::uint32_t i; ReadWhole(fds[0], &i, sizeof(i));) {
        last = i;
        ++acknowledged;
    }
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << status;
    EXPECT_GE(acknowledged, acknowledgements);
    return last;
}

TEST_F(RegistryStoreTest, KilledWriterLosesNoAcknowledgedValue) {
    {
        // A large value makes every write long, so the kills land inside writes.
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_USERS, "Stream"), ERROR_SUCCESS);
        const std::vector<std::uint8_t> payload(64 * 1024, 0x5A);
        ASSERT_EQ(key.SetBinaryValue("Payload", payload.data(), payload.size()), ERROR_SUCCESS);
    }
    // Each round writes its own range of indices, so what a killed round may have
    // written beyond its last acknowledgement is never checked.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> acknowledged;
    for (int round = 0; round < 20; ++round) {
        const std::uint32_t first = 1000 * (round + 1);
        const std::uint32_t last = WriteUntilKilled(first, 3, 250 * round);
        acknowledged.emplace_back(first, last);
        CRegKey key;
        ASSERT_EQ(key.Open(HKEY_USERS, "Stream"), ERROR_SUCCESS) << "round " << round;
        for (const auto& [from, to] : acknowledged) {
            for (std::uint32_t i = from; i <= to; ++i) {
                DWORD value = ~0u;
                ASSERT_EQ(key.QueryDWORDValue(Name("v", i).c_str(), value), ERROR_SUCCESS) << i;
                EXPECT_EQ(value, i);
            }
        }
        std::string text;
        ULONG chars = 50;
        ASSERT_EQ(key.QueryStringValue("Last", &text, &chars), ERROR_SUCCESS);
        const std::uint32_t stored = std::stoul(text.substr(5));
        EXPECT_TRUE(stored == last || stored == last + 1) << text << " after " << last;
        std::vector<std::uint8_t> payload;
        ASSERT_EQ(key.QueryBinaryValue("Payload", &payload), ERROR_SUCCESS);
        EXPECT_EQ(payload.size(), 64u * 1024u);
        // A temporary file the writer left behind does not stand in the way.
        EXPECT_EQ(key.SetDWORDValue("after", round), ERROR_SUCCESS);
    }
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

enum class Writers { kProcesses, kThreads };

class RegistryConcurrencyTest : public RegistryStoreTest,
                                public ::testing::WithParamInterface<Writers> {};

// Each writer opens the key itself and adds its own values.
bool WriteValues(const char* prefix, std::uint32_t count) {
    CRegKey key;
    if (key.Create(HKEY_USERS, "Shared") != ERROR_SUCCESS) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (key.SetDWORDValue(Name(prefix, i).c_str(), i) != ERROR_SUCCESS) {
            return false;
        }
    }
    return true;
}

TEST_P(RegistryConcurrencyTest, TwoWritersLoseNoValue) {
    constexpr std::uint32_t kCount = 40;
    const char* const prefixes[] = {"a", "b"};
    if (GetParam() == Writers::kProcesses) {
        std::vector<pid_t> children;
        for (const char* prefix : prefixes) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                _exit(WriteValues(prefix, kCount) ? 0 : 1);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    } else {
        bool ok[2] = {false, false};
        std::thread first([&] { ok[0] = WriteValues(prefixes[0], kCount); });
        std::thread second([&] { ok[1] = WriteValues(prefixes[1], kCount); });
        first.join();
        second.join();
        EXPECT_TRUE(ok[0] && ok[1]);
    }
    ForgetCache();
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_USERS, "Shared", KEY_READ), ERROR_SUCCESS);
    for (const char* prefix : prefixes) {
        for (std::uint32_t i = 0; i < kCount; ++i) {
            DWORD value = ~0u;
            EXPECT_EQ(key.QueryDWORDValue(Name(prefix, i).c_str(), value), ERROR_SUCCESS)
                << prefix << i;
            EXPECT_EQ(value, i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, RegistryConcurrencyTest,
                         ::testing::Values(Writers::kProcesses, Writers::kThreads),
                         [](const auto& info) {
                             return info.param == Writers::kProcesses ? "Processes" : "Threads";
                         });

TEST_F(RegistryStoreTest, DamagedFileIsReportedOnceAndNeverWritten) {
    CRegKey open;
    ASSERT_EQ(open.Create(HKEY_USERS, "A"), ERROR_SUCCESS);
    ASSERT_EQ(open.SetDWORDValue("x", 1), ERROR_SUCCESS);
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A]\n\"x\"=dword:0000000z\n";
    WriteFileBytes(UsersFile(), damaged);

    CRegKey key;
    DWORD value = 0;
    std::string text;
    ULONG chars = 10;
    std::vector<std::uint8_t> bytes;
    const LONG results[] = {
        key.Open(HKEY_USERS, "A", KEY_READ),
        key.Create(HKEY_USERS, "B"),
        key.Open(HKEY_USERS, ""),
        open.QueryDWORDValue("x", value),
        open.QueryStringValue("x", &text, &chars),
        open.QueryBinaryValue("x", &bytes),
        open.SetDWORDValue("x", 2),
        open.SetStringValue("y", "z"),
        open.DeleteValue("x"),
        open.DeleteSubKey("Sub"),
        open.RecurseDeleteKey("Sub"),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) {
        EXPECT_EQ(results[i], ERROR_REGISTRY_CORRUPT) << "operation " << i;
    }
    EXPECT_EQ(ReadFileBytes(UsersFile()), damaged);
    EXPECT_EQ(RegistryTraceLines::Take(),
              std::vector<std::string>{"***ERROR*** Registry file " + UsersFile() +
                                       " is damaged (line 4: a dword that is not 8 hex "
                                       "digits); its values are not used and the file is left "
                                       "unchanged"});

    // Other roots go on working.
    CRegKey user;
    EXPECT_EQ(user.Create(HKEY_CURRENT_USER, "Software"), ERROR_SUCCESS);

    // Another damage is another report.
    const std::string otherDamage =
        "Windows Registry Editor Version 5.00\n\n\"x\"=dword:00000001\n";
    WriteFileBytes(UsersFile(), otherDamage);
    EXPECT_EQ(open.SetDWORDValue("x", 3), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(open.SetDWORDValue("x", 3), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFileBytes(UsersFile()), otherDamage);
    const std::vector<std::string> lines = RegistryTraceLines::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(line 3: a value before the first key)"), std::string::npos);

    // Once repaired, the file is used again.
    WriteFileBytes(
        UsersFile(),
        "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A]\n\"x\"=dword:00000005\n");
    EXPECT_EQ(open.QueryDWORDValue("x", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(open.SetDWORDValue("x", 6), ERROR_SUCCESS);
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

TEST_F(RegistryStoreTest, UnreadableFileIsReportedOnce) {
    // Root reads any file, so the file that cannot be read is a folder.
    std::filesystem::create_directories(UsersFile());
    for (int attempt = 0; attempt < 3; ++attempt) {
        CRegKey key;
        EXPECT_EQ(key.Open(HKEY_USERS, "", KEY_READ), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(key.Create(HKEY_USERS, "A"), ERROR_REGISTRY_CORRUPT);
    }
    EXPECT_TRUE(std::filesystem::is_directory(UsersFile()));
    EXPECT_EQ(
        RegistryTraceLines::Take(),
        std::vector<std::string>{"***ERROR*** Registry file " + UsersFile() +
                                 " cannot be read (a folder, not a regular file); its values are "
                                 "not used and the file is left unchanged"});
}

TEST_F(RegistryStoreTest, FilesArePrivate) {
    const mode_t old = umask(0);
    CRegKey key;
    const LONG created = key.Create(HKEY_USERS, "Private");
    umask(old);
    ASSERT_EQ(created, ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue("x", 1), ERROR_SUCCESS);
    struct Expected {
        std::string path;
        mode_t mode;
    };
    for (const Expected& e : {Expected{m_machine, 0700}, Expected{UsersFile(), 0600},
                              Expected{UsersFile() + ".lock", 0600}}) {
        struct stat st;
        ASSERT_EQ(stat(e.path.c_str(), &st), 0) << e.path;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
    EXPECT_FALSE(std::filesystem::exists(UsersFile() + ".tmp"));
}

}  // namespace
}  // namespace nubrix::test
