/*
 * Drives CThread through starting, stopping, self-deletion and priority changes, using a subclass
 * that runs a body supplied by each test. A body either returns by itself or polls IsStopRequested
 * until Stop is called from the test's thread. Results come back through atomics, a promise set in
 * the destructor, and the captured debug output. Handle values in that output are not known
 * beforehand, so tests read the handle from the first line and build the expected text with it.
 */
#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/time.h"
#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::DebugOutputCapture;

// Runs the given body; records every run and its own destruction.
class CTestThread : public CThread {
public:
    using Body = std::function<void(CTestThread&)>;
    explicit CTestThread(Body body, std::promise<void>* destroyed = nullptr)
        : m_body(std::move(body)), m_destroyed(destroyed) {}
    // With auto delete, this promise is how a test learns that the object is gone, so the promise
    // has to outlive the object.
    ~CTestThread() override {
        if (m_destroyed != nullptr) {
            m_destroyed->set_value();
        }
    }

    // Both are atomic because the started thread writes them while the test's thread reads them.
    std::atomic<int> runs{0};
    std::atomic<bool> inBody{false};

protected:
    void Thread() override {
        ++runs;
        // True only while the body runs, so finding it false after Stop shows that Stop waited for
        // the body to return.
        inBody = true;
        m_body(*this);
        inBody = false;
    }

private:
    Body m_body;
    std::promise<void>* m_destroyed;
};

void UntilStopped(CTestThread& thread) {
    while (!thread.IsStopRequested()) {
        Sleep(1);
    }
}

// There is no time limit: a condition that never becomes true hangs the test.
void WaitFor(const std::function<bool()>& condition) {
    while (!condition()) {
        Sleep(1);
    }
}

// The handle a captured trace line names ("Handle: 0x..."), 0 when it names none.
unsigned HandleIn(const std::string& line) {
    const auto at = line.find("Handle: 0x");
    // The 10 skips the length of "Handle: 0x". Parsing ends at the first character that is not a
    // hex digit, so "Handle: 0x01a4, Elapsed" gives 0x1a4, which is 420.
    return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + 10, nullptr, 16);
}

// A format with no second conversion ignores elapsed, so the same helper builds both the error and
// the warning lines.
std::string HandleLine(const char* format, unsigned handle, int elapsed = 0) {
    char line[200];
    std::snprintf(line, sizeof(line), format, handle, elapsed);
    return line;
}

TEST(ThreadTest, StopOnThreadNeverStartedReturnsAtOnce) {
    DebugOutputCapture capture;
    CTestThread thread([](CTestThread&) {});
    thread.Stop();
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_EQ(thread.runs, 0);
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(ThreadTest, SecondStartTracesHandleAndFirstThreadKeepsRunning) {
    DebugOutputCapture capture;
    CTestThread thread(&UntilStopped);
    ASSERT_TRUE(thread.Start());
    // Start may return before the new thread reaches its body; without this wait the checks of
    // inBody and runs below could fail by timing alone.
    WaitFor([&] { return thread.inBody.load(); });

    EXPECT_FALSE(thread.Start());
    const auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const unsigned handle = HandleIn(texts[0]);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(texts[0], HandleLine("***ERROR*** Attempt to start a thread that is already running "
                                   "... Handle: 0x%04x\n",
                                   handle));
    EXPECT_TRUE(thread.inBody);
    EXPECT_EQ(thread.runs, 1);

    thread.Stop();
    EXPECT_FALSE(thread.inBody);
    // Stop also clears its own request, otherwise the next body run on this object would see it
    // and leave at once.
    EXPECT_FALSE(thread.IsStopRequested());
}

TEST(ThreadTest, BodyThatReturnsAtOnceLeavesObjectIdleAndRestartable) {
    DebugOutputCapture capture;
    CTestThread thread([](CTestThread&) {});
    ASSERT_TRUE(thread.Start());
    thread.Stop();  // returns once the thread has cleared its handle
    EXPECT_EQ(thread.runs, 1);
    EXPECT_FALSE(thread.IsStopRequested());

    ASSERT_TRUE(thread.Start());
    thread.Stop();
    EXPECT_EQ(thread.runs, 2);
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(ThreadTest, AutoDeleteObjectIsDestroyedWhenBodyReturns) {
    // The two rounds cover a body that may finish before the test gives up its pointer and one
    // that cannot finish until afterwards.
    for (const bool waitsForStop : {false, true}) {
        SCOPED_TRACE(waitsForStop ? "body waits" : "body returns at once");
        DebugOutputCapture capture;
        std::promise<void> destroyed;
        auto gone = destroyed.get_future();
        std::atomic<bool> release{false};
        auto thread = std::make_unique<CTestThread>(
            [&](CTestThread&) {
                while (waitsForStop && !release) {
                    Sleep(1);
                }
            },
            &destroyed);
        thread->SetAutoDelete();
        ASSERT_TRUE(thread->Start());
        // Until Start has succeeded the unique_ptr must keep ownership, so that a failed start
        // still frees the object. Releasing touches only the pointer, which matters because the
        // object may already be deleted here.
        thread.release();  // the thread owns its object now
        release = true;
        // The limit turns an object that is never destroyed into a failure instead of a hang.
        ASSERT_EQ(gone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(capture.Texts().empty());
    }
}

TEST(ThreadTest, StopWarnsEvery250SleepsWhileBodyGoesOn) {
    DebugOutputCapture capture;
    // Goes on after the stop request until Stop has warned for its 500th sleep.
    CTestThread thread([&](CTestThread& self) {
        UntilStopped(self);
        // The body leaves soon after the 500ms line appears, before another 250 sleeps can pass,
        // so exactly two warnings are expected: 250 and 500.
        WaitFor([&] { return capture.Contains("Elapsed Time: 500ms"); });
    });
    ASSERT_TRUE(thread.Start());
    thread.Stop();

    const auto texts = capture.Texts();
    ASSERT_FALSE(texts.empty());
    const unsigned handle = HandleIn(texts[0]);
    EXPECT_NE(handle, 0u);
    const char* warning =
        "***WARNING*** Waiting for thread to stop ... Handle: 0x%04x, Elapsed Time: %dms\n";
    EXPECT_EQ(texts, (std::vector<std::string>{HandleLine(warning, handle, 250),
                                               HandleLine(warning, handle, 500)}));
    EXPECT_FALSE(thread.IsStopRequested());
}

TEST(ThreadTest, PriorityFailureIsTracedAndThreadRunsOn) {
    struct Case {
        const char* name;
        bool started;
        int priority;
    };
    // 15 is a valid Windows level (time critical), so the first case fails only for lack of a
    // thread; 7 is not a level, so the second fails although a thread is running.
    const Case cases[] = {
        {"no thread running", false, 15},
        {"not a Windows priority level", true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugOutputCapture capture;
        CTestThread thread(&UntilStopped);
        if (c.started) {
            ASSERT_TRUE(thread.Start());
        }
        thread.SetPriority(c.priority);
        EXPECT_EQ(capture.Texts(),
                  std::vector<std::string>{"***ERROR*** Failed to set Thread Priority Level!\n"});
        thread.Stop();
        // Nothing above waits for the body to begin, so runs is read only after Stop, when a
        // started thread has been through it once.
        EXPECT_EQ(thread.runs, c.started ? 1 : 0);
    }
}

}  // namespace
