#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/debug_log.h"
#include "base/debug_print.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"
#include "platform/win32/time.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using nubrix::test::ReadFileBytes;

std::string Utf16Le(const std::string& utf8) {
    std::string out;
    nubrix::text::AppendUtf16Le(utf8, &out);
    return out;
}

// The byte order mark of UTF-16 little-endian, found once at the start of the file.
const std::string kBom("\xFF\xFE", 2);

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 5;
        t.wHour = 14;
        t.wMinute = 7;
        t.wSecond = 9;
        t.wMilliseconds = 42;
        nubrix::win32::DriveLocalTime(t);
    }
    // The open log, the prefix and the driven clock outlive a test object, so they are reset here,
    // and the log is closed before the temporary folder member is destroyed.
    void TearDown() override {
        CloseDebugLog();
        SetDebugPrefix("");
        nubrix::win32::ReleaseLocalTime();
    }
    // The name goes down to the minute; the seconds and milliseconds set above appear just in the
    // records.
    std::string LogPath() const { return m_dir.File("Debug_Log_2024-03-05_14-07.txt"); }

    nubrix::test::TempDir m_dir;
    nubrix::test::DebugOutputCapture m_output;
};

TEST_F(DebugLogTest, FileHasByteOrderMarkAndOneRecordPerLine) {
    ASSERT_EQ(OpenDebugLog(m_dir.Path().c_str()), 0);
    SetDebugPrefix("{ops1}: ");
    DebugPrint("Started %d", 1);
    // The two UTF-8 bytes at the end are one character, which takes a single UTF-16 unit in the
    // file.
    DebugPrint("caf\xC3\xA9");
    CloseDebugLog();
    EXPECT_EQ(ReadFileBytes(LogPath()),
              kBom + Utf16Le("03/05/2024 14:07:09.042 - {ops1}: Started 1\r\n") +
                  Utf16Le("03/05/2024 14:07:09.042 - {ops1}: caf\xC3\xA9\r\n"));
}

TEST_F(DebugLogTest, RecordIsCutTo300CharactersAndLosesItsLineEnd) {
    ASSERT_EQ(OpenDebugLog(m_dir.Path().c_str()), 0);
    const std::string stamp = "03/05/2024 14:07:09.042 - ";
    ASSERT_EQ(stamp.size(), 26u);
    // The stamp takes 26 of the 300 characters, leaving 274 for text and line end: 272 + 2 fits
    // exactly. When the line end is cut off, the following record continues on the same line of
    // the file.
    DebugPrint("%s", std::string(272, 'a').c_str());  // exactly fills 300 with its line end
    DebugPrint("%s", std::string(274, 'b').c_str());  // loses "\r\n"
    DebugPrint("%s", std::string(300, 'c').c_str());  // loses "\r\n" and two characters
    DebugPrint("next");
    CloseDebugLog();
    EXPECT_EQ(ReadFileBytes(LogPath()), kBom + Utf16Le(stamp + std::string(272, 'a') + "\r\n") +
                                            Utf16Le(stamp + std::string(274, 'b')) +
                                            Utf16Le(stamp + std::string(274, 'c')) +
                                            Utf16Le(stamp + "next\r\n"));
}

TEST_F(DebugLogTest, SecondOpenWithinTheMinuteReplacesTheFile) {
    ASSERT_EQ(OpenDebugLog(m_dir.Path().c_str()), 0);
    DebugPrint("first run");
    CloseDebugLog();
    // The clock has not moved, so the second open produces the same file name and the first run's
    // text is gone.
    ASSERT_EQ(OpenDebugLog(m_dir.Path().c_str()), 0);
    DebugPrint("second run");
    CloseDebugLog();
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(ReadFileBytes(LogPath()), kBom + Utf16Le("03/05/2024 14:07:09.042 - second run\r\n"));
}

// Another program that runs and writes this minute's file keeps it whole; this one
// writes a file of its own and names it.
TEST_F(DebugLogTest, FileThatAnotherRunningProgramWritesIsLeftToIt) {
    CActivityLog other;  // the first program's log
    ASSERT_EQ(other.Create(m_dir.Path().c_str(), "Debug_Log"), 0);
    const std::string before = Utf16Le("first program, before\r\n");
    ASSERT_EQ(other.Write(before.data(), static_cast<int>(before.size())), 0);

    ASSERT_EQ(OpenDebugLog(m_dir.Path().c_str()), S_FALSE);
    const std::string ownPath = m_dir.File("Debug_Log_2024-03-05_14-07_2.txt");
    EXPECT_EQ(g_debugLogFile.Path(), ownPath);
    DebugPrint("second program");
    CloseDebugLog();

    const std::string after = Utf16Le("first program, after\r\n");
    ASSERT_EQ(other.Write(after.data(), static_cast<int>(after.size())), 0);
    other.Close();
    EXPECT_EQ(ReadFileBytes(LogPath()), kBom + before + after);
    const std::string notice =
        "***NOTICE*** Another running program writes this minute's Debug_Log file; this "
        "program writes " +
        ownPath;
    EXPECT_EQ(ReadFileBytes(ownPath), kBom + Utf16Le("03/05/2024 14:07:09.042 - " + notice +
                                                     "\r\n03/05/2024 14:07:09.042 - second "
                                                     "program\r\n"));
    EXPECT_TRUE(m_output.Contains(notice + "\n"));
}

// The same with the file held by another process, whose lock is what tells a running
// writer from a file an earlier run left behind.
TEST_F(DebugLogTest, FileHeldByAnotherProcessIsLeftToIt) {
    const std::string earlier = kBom + Utf16Le("the other process's records\r\n");
    {
        std::ofstream file(LogPath(), std::ios::binary);
        file << earlier;
    }
    const std::string path = LogPath();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only async-signal-safe calls after fork.
        const int fd = open(path.c_str(), O_WRONLY);
        const char done = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
        (void)!write(ready[1], &done, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char locked = 0;
    const bool told = read(ready[0], &locked, 1) == 1;
    close(ready[0]);
    const int opened = told && locked == 1 ? OpenDebugLog(m_dir.Path().c_str()) : -1;
    DebugPrint("this program");
    CloseDebugLog();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(told && locked == 1);
    EXPECT_EQ(opened, S_FALSE);
    EXPECT_EQ(ReadFileBytes(LogPath()), earlier);
    EXPECT_NE(
        ReadFileBytes(m_dir.File("Debug_Log_2024-03-05_14-07_2.txt")).find(Utf16Le("this program")),
        std::string::npos);
}

TEST_F(DebugLogTest, NothingIsWrittenWithoutAnOpenFile) {
    EXPECT_EQ(WriteDebugLogLine("lost"), 0);
    DebugLineCallback writer = nullptr;
    SetDebugLogCallback(*GetDebugLogCallback(&writer));  // as an audio start installs it
    DebugPrint("also lost");
    // The callback is global, so it is removed again before the test ends.
    SetDebugLogCallback(nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

TEST_F(DebugLogTest, CreateFailureIsTracedAndInstallsNoWriter) {
    const std::string missing = m_dir.File("no-such-folder");
    const int result = OpenDebugLog(missing.c_str());
    // The caller gets the error wrapped as an HRESULT, 0x80070003, while the trace shows the bare
    // Win32 code 0x3.
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(m_output.Contains("ERROR:  Unable to create Activity Log file: " + missing +
                                  "/Debug_Log_2024-03-05_14-07.txt (0x3)\n"));
    DebugPrint("after the failure");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
