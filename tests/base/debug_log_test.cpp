/*
 * Checks the bytes of the activity log written through DebugPrint once a log folder has been
 * opened. Local time is fixed for each test, which makes both the file name and the time stamp of
 * every record predictable. Expected text is written in UTF-8 and converted to UTF-16
 * little-endian for the comparison. Opening, printing and closing must come in that order before
 * the file is read back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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
