// Traces of time-critical threads go through the queue: they never wait for the writer,
// a full queue drops and counts, and what is kept arrives in order with the records the
// direct path writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "base/debug_print.h"
#include "base/trace_queue.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_writer_hold.h"
#include "tests/support/wait_until.h"

namespace nubrix::test {
namespace {

using trace::GetTraceQueueCounts;
using trace::kQueueSlots;

constexpr auto kDeadline = std::chrono::seconds(30);

bool WaitUntil(const std::function<bool()>& done) {
    return nubrix::test::WaitUntil(done, kDeadline);
}

// A thread of the win32 stand-in running body, its priority set by its owner before
// it starts, as the audio filters set theirs.
class CWin32Thread {
public:
    CWin32Thread(std::function<void()> body, int priority) : m_body(std::move(body)) {
        m_handle = _beginthreadex(nullptr, 0, &Run, this, CREATE_SUSPENDED, nullptr);
        EXPECT_NE(m_handle, 0u);
        SetThreadPriority(Handle(), priority);  // may be refused by the scheduler
        ResumeThread(Handle());
    }
    ~CWin32Thread() {
        Join();
        CloseHandle(Handle());
    }
    HANDLE Handle() const { return reinterpret_cast<HANDLE>(m_handle); }
    void Join() {
        EXPECT_TRUE(WaitUntil([&] { return m_bDone.load(); }));
    }

private:
    static unsigned Run(void* self) {
        auto* thread = static_cast<CWin32Thread*>(self);
        thread->m_body();
        thread->m_bDone.store(true);
        return 0;
    }

    std::function<void()> m_body;
    std::uintptr_t m_handle = 0;
    std::atomic<bool> m_bDone{false};
};

// Every line handed to the line callback, in order.
std::mutex g_callbackMutex;
std::vector<std::string> g_callbackLines;
std::map<std::string, pid_t> g_tracingThreads;  // by the line's first word

int CaptureLine(const char* line) {
    std::lock_guard lock(g_callbackMutex);
    g_callbackLines.emplace_back(line);
    const std::string text(line);
    g_tracingThreads[text.substr(0, text.find(' '))] = trace::TracingThreadId();
    return 0;
}

class TraceQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugPrefix("");
        ASSERT_TRUE(trace::IsTraceWriterRunning());
        ASSERT_TRUE(trace::FlushTraceQueue());
        {
            std::lock_guard lock(g_callbackMutex);
            g_callbackLines.clear();
            g_tracingThreads.clear();
        }
        SetDebugLogCallback(&CaptureLine);
        m_output.Clear();
    }
    void TearDown() override {
        trace::FlushTraceQueue();
        SetDebugLogCallback(nullptr);
    }
    static std::vector<std::string> CallbackLines() {
        std::lock_guard lock(g_callbackMutex);
        return g_callbackLines;
    }

    DebugOutputCapture m_output;
};

TEST_F(TraceQueueTest, ATimeCriticalPriorityOrAScopeMarksTheThreadItself) {
    struct Case {
        const char* name;
        std::vector<int> priorities;  // set in turn by the owner while the thread waits
        bool scoped;
        bool expected;
    } const cases[] = {
        {"time critical", {THREAD_PRIORITY_TIME_CRITICAL}, false, true},
        {"highest", {THREAD_PRIORITY_HIGHEST}, false, false},
        {"lowered again", {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}, false, false},
        {"raised later", {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_TIME_CRITICAL}, false, true},
        {"scoped", {THREAD_PRIORITY_NORMAL}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> stage{0};
        std::atomic<bool> seen{false};
        std::atomic<bool> seenAfterScope{true};
        CWin32Thread thread(
            [&] {
                WaitUntil([&] { return stage.load() == 1; });
                if (c.scoped) {
                    win32::CTimeCriticalScope outer;
                    win32::CTimeCriticalScope inner;
                    seen = win32::IsTimeCriticalThread();
                } else {
                    seen = win32::IsTimeCriticalThread();
                }
                seenAfterScope = win32::IsTimeCriticalThread();
            },
            THREAD_PRIORITY_NORMAL);
        for (int priority : c.priorities) {
            SetThreadPriority(thread.Handle(), priority);
        }
        stage = 1;
        thread.Join();
        EXPECT_EQ(seen.load(), c.expected);
        if (c.scoped) {
            EXPECT_FALSE(seenAfterScope.load());
        }
    }
    EXPECT_FALSE(win32::IsTimeCriticalThread());
    bool onStdThread = true;
    std::thread([&] { onStdThread = win32::IsTimeCriticalThread(); }).join();
    EXPECT_FALSE(onStdThread);
}

// Lines "<name> <n>" of one thread, by name: the numbers in the order they arrived.
std::map<std::string, std::vector<int>> Sequences(const std::vector<std::string>& lines,
                                                  std::vector<std::string>* others) {
    std::map<std::string, std::vector<int>> sequences;
    for (const std::string& line : lines) {
        const std::size_t space = line.find(' ');
        if (line.rfind("critical-", 0) == 0 && space != std::string::npos) {
            sequences[line.substr(0, space)].push_back(std::stoi(line.substr(space + 1)));
        } else {
            others->push_back(line);
        }
    }
    return sequences;
}

TEST_F(TraceQueueTest, HeldWriterNeverStopsProducersAndKeptLinesFollowInOrderWithTheLoss) {
    constexpr int kThreads = 3;
    // Each thread goes on well past a full queue: it can only do so without waiting.
    constexpr int kLinesEach = static_cast<int>(kQueueSlots) + 200;
    const trace::TraceQueueCounts before = GetTraceQueueCounts();
    std::vector<std::string> heldOutput;
    std::atomic<pid_t> producers[kThreads] = {};
    {
        CTraceWriterHold hold;
        std::atomic<int> finished{0};
        std::vector<std::unique_ptr<CWin32Thread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<CWin32Thread>(
                [t, &finished, &producers] {
                    producers[t] = gettid();
                    for (int n = 0; n < kLinesEach; ++n) {
                        DebugPrint("critical-%d %d", t, n);
                    }
                    finished.fetch_add(1);
                },
                THREAD_PRIORITY_TIME_CRITICAL));
        }
        ASSERT_TRUE(WaitUntil([&] { return finished.load() == kThreads; }));
        threads.clear();
        const trace::TraceQueueCounts held = GetTraceQueueCounts();
        EXPECT_EQ(held.queued - before.queued, kQueueSlots);
        EXPECT_EQ(held.dropped - before.dropped, kThreads * kLinesEach - kQueueSlots);
        EXPECT_EQ(held.written, before.written);
        heldOutput = m_output.Texts();
        EXPECT_FALSE(trace::FlushTraceQueue(std::chrono::milliseconds(0)));
    }
    EXPECT_TRUE(heldOutput.empty()) << heldOutput.front();
    ASSERT_TRUE(trace::FlushTraceQueue());

    const std::vector<std::string> lines = CallbackLines();
    std::vector<std::string> others;
    const auto sequences = Sequences(lines, &others);
    // Once full the queue stayed full: each thread kept a first run of its lines.
    std::size_t kept = 0;
    for (const auto& [name, numbers] : sequences) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            ASSERT_EQ(numbers[i], static_cast<int>(i)) << name;
        }
        kept += numbers.size();
    }
    EXPECT_EQ(kept, kQueueSlots);
    {
        // The callback, on the writer, is told whose line it writes.
        std::lock_guard lock(g_callbackMutex);
        for (int t = 0; t < kThreads; ++t) {
            const std::string name = "critical-" + std::to_string(t);
            if (sequences.count(name) != 0) {
                EXPECT_EQ(g_tracingThreads[name], producers[t].load()) << name;
            }
        }
    }
    const std::string loss =
        "Trace queue full: " + std::to_string(kThreads * kLinesEach - kQueueSlots) +
        " lines dropped";
    ASSERT_EQ(others, std::vector<std::string>{loss});
    EXPECT_EQ(lines.back(), loss);

    // The debugger output saw the same lines in the same order, each with its line end.
    std::vector<std::string> expectedOutput;
    for (const std::string& line : lines) {
        expectedOutput.push_back(line + "\n");
    }
    EXPECT_EQ(m_output.Texts(), expectedOutput);
    EXPECT_EQ(GetTraceQueueCounts().written - before.written, kQueueSlots);
}

TEST_F(TraceQueueTest, AThreadThatStopsBeingTimeCriticalWritesAfterItsQueuedLines) {
    std::atomic<int> stage{0};
    std::unique_ptr<CWin32Thread> thread;
    {
        CTraceWriterHold hold;
        thread = std::make_unique<CWin32Thread>(
            [&] {
                DebugPrint("queued first");
                stage = 1;
                WaitUntil([&] { return stage.load() == 2; });
                DebugPrint("direct second");
                stage = 3;
            },
            THREAD_PRIORITY_TIME_CRITICAL);
        ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
        SetThreadPriority(thread->Handle(), THREAD_PRIORITY_NORMAL);
        stage = 2;
        // Held: the direct line waits for the queued one, so nothing is out yet.
        EXPECT_TRUE(m_output.Texts().empty());
    }
    thread->Join();
    EXPECT_EQ(CallbackLines(), (std::vector<std::string>{"queued first", "direct second"}));
}

std::string Utf16Le(const std::string& utf8) {
    std::string out;
    text::AppendUtf16Le(utf8, &out);
    return out;
}

SYSTEMTIME Moment(WORD minute, WORD milliseconds) {
    SYSTEMTIME time{};
    time.wYear = 2025;
    time.wMonth = 11;
    time.wDay = 23;
    time.wHour = 6;
    time.wMinute = minute;
    time.wSecond = 30;
    time.wMilliseconds = milliseconds;
    return time;
}

TEST_F(TraceQueueTest, AQueuedLineWritesTheRecordTheDirectPathWritesWithItsTraceTime) {
    TempDir dir;
    win32::DriveLocalTime(Moment(4, 7));
    ASSERT_EQ(OpenDebugLog(dir.Path().c_str()), 0);
    SetDebugPrefix("{ops2}: ");
    DebugPrint("Dropping packet for rate stabilization!");
    {
        CTraceWriterHold hold;
        CWin32Thread thread([] { DebugPrint("Dropping packet for rate stabilization!"); },
                            THREAD_PRIORITY_TIME_CRITICAL);
        thread.Join();
        // Written later, still stamped with the time it was traced at.
        win32::DriveLocalTime(Moment(5, 999));
    }
    ASSERT_TRUE(trace::FlushTraceQueue());
    DebugPrint("after");
    CloseDebugLog();  // writes the queued line first
    SetDebugPrefix("");
    win32::ReleaseLocalTime();
    const std::string record =
        Utf16Le("11/23/2025 06:04:30.007 - {ops2}: Dropping packet for rate stabilization!\r\n");
    EXPECT_EQ(ReadFileBytes(dir.File("Debug_Log_2025-11-23_06-04.txt")),
              std::string("\xFF\xFE", 2) + record + record +
                  Utf16Le("11/23/2025 06:05:30.999 - {ops2}: after\r\n"));
}

// The records of a file written by the program, as text, one per line end.
std::vector<std::string> LogRecords(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    std::string text;
    EXPECT_TRUE(text::FromUtf16(units, &text));
    std::vector<std::string> records;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            records.push_back(text.substr(start));  // a record cut off: fails the checks
            break;
        }
        records.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return records;
}

// The writer hands the Debug_Log many queued records at once, while an ordinary thread
// writes its own: each record stays whole, each thread's records keep their order and
// none is lost, also the ones collected when the log closes.
TEST_F(TraceQueueTest, AFullQueueReachesTheDebugLogWholeAndInOrderBesideDirectRecords) {
    TempDir dir;
    win32::DriveLocalTime(Moment(4, 7));
    ASSERT_EQ(OpenDebugLog(dir.Path().c_str()), 0);
    constexpr int kDirect = 100;
    {
        CTraceWriterHold hold;
        CWin32Thread thread(
            [] {
                for (std::size_t n = 0; n < kQueueSlots; ++n) {
                    DebugPrint("queued %zu", n);
                }
            },
            THREAD_PRIORITY_TIME_CRITICAL);
        thread.Join();
    }
    for (int n = 0; n < kDirect; ++n) {
        DebugPrint("direct %d", n);
    }
    CloseDebugLog();
    win32::ReleaseLocalTime();
    std::size_t queued = 0;
    int direct = 0;
    for (const std::string& record : LogRecords(dir.File("Debug_Log_2025-11-23_06-04.txt"))) {
        const std::string stamp = "11/23/2025 06:04:30.007 - ";
        ASSERT_EQ(record.rfind(stamp, 0), 0u) << record;
        const std::string line = record.substr(stamp.size());
        if (line.rfind("queued ", 0) == 0) {
            EXPECT_EQ(line, "queued " + std::to_string(queued++));
        } else {
            EXPECT_EQ(line, "direct " + std::to_string(direct++));
        }
    }
    EXPECT_EQ(queued, kQueueSlots);
    EXPECT_EQ(direct, kDirect);
}

TEST_F(TraceQueueTest, ALineOfTheLongestLengthIsQueuedWhole) {
    const std::string longest(trace::kMaxLineUnits, 'x');
    {
        CTraceWriterHold hold;
        CWin32Thread thread([&] { DebugPrint("%s%s", longest.c_str(), "cut"); },
                            THREAD_PRIORITY_TIME_CRITICAL);
        thread.Join();
    }
    ASSERT_TRUE(trace::FlushTraceQueue());
    EXPECT_EQ(CallbackLines(), std::vector<std::string>{longest});
    // A line of the whole limit gets no line end, as on the direct path.
    EXPECT_EQ(m_output.Texts(), std::vector<std::string>{longest});
}

// Traces from a time-critical thread with the writer held and ends the process: only
// the drain at exit can write the lines.
void ExitWithQueuedLines() {
    CTraceWriterHold hold;  // std::exit ends the process with it still held
    CWin32Thread thread(
        [] {
            for (int n = 0; n < 3; ++n) {
                DebugPrint("queued at exit %d", n);
            }
        },
        THREAD_PRIORITY_TIME_CRITICAL);
    thread.Join();
    std::exit(0);
}

TEST(TraceQueueDeathTest, TheEndOfTheProcessWritesTheQueuedLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithQueuedLines(), ::testing::ExitedWithCode(0),
                "queued at exit 0\nqueued at exit 1\nqueued at exit 2\n");
}

}  // namespace
}  // namespace nubrix::test
