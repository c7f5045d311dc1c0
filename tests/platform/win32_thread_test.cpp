/*
 * Tests the Win32 thread calls with real threads that run PolicyProbe::Run. The test and the
 * thread talk only through the probe's atomics: the test asks for the scheduling policy, the
 * thread answers, and the end flag stops it. Each probe lives on the test's stack, so a test that
 * returns normally calls Finish first.
 */
#include "platform/win32/thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/win32/errors.h"
#include "platform/win32/time.h"

namespace {

// A thread that reports its scheduling policy whenever asked, until told to end.
struct PolicyProbe {
    std::atomic<bool> started{false};
    std::atomic<int> request{0};
    std::atomic<int> answered{0};
    std::atomic<int> policy{-1};
    std::atomic<bool> end{false};
    std::atomic<int> exits{0};

    // Polls every millisecond. The policy is stored before the answer number, so whoever sees the
    // number also sees the policy that belongs to it.
    static unsigned Run(void* self) {
        auto* probe = static_cast<PolicyProbe*>(self);
        probe->started = true;
        while (!probe->end) {
            if (probe->request != probe->answered) {
                probe->policy = sched_getscheduler(0);
                probe->answered = probe->request.load();
            }
            Sleep(1);
        }
        // Once this count is seen, Finish may return and the probe may be destroyed, so nothing
        // after it may use the probe.
        ++probe->exits;  // the last touch of the probe
        return 0;
    }

    // Ends the threads and waits until count of them have left the probe alone.
    void Finish(int count = 1) {
        end = true;
        while (exits != count) {
            Sleep(1);
        }
    }

    // Must be called by one thread at a time, while the probe's thread is running. The first call
    // raises request to 1 and waits until answered is 1 too; a thread that has ended would leave
    // it waiting forever.
    int Policy() {
        const int asked = ++request;
        while (answered != asked) {
            Sleep(1);
        }
        return policy;
    }
};

HANDLE AsHandle(std::uintptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

TEST(Win32ThreadTest, SuspendedThreadStartsOnResume) {
    PolicyProbe probe;
    unsigned id = 0;
    const std::uintptr_t handle =
        _beginthreadex(nullptr, 0, &PolicyProbe::Run, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(id, handle);
    // Gives a thread that wrongly started at once the time to set its flag.
    Sleep(20);
    EXPECT_FALSE(probe.started);

    // The result is the suspend count from before the call: 1 for the suspended thread, then 0
    // once it runs.
    EXPECT_EQ(ResumeThread(AsHandle(handle)), 1u);
    EXPECT_EQ(ResumeThread(AsHandle(handle)), 0u);
    while (!probe.started) {
        Sleep(1);
    }
    probe.Finish();
    EXPECT_TRUE(CloseHandle(AsHandle(handle)));
}

TEST(Win32ThreadTest, ClosedHandleIsRefusedAndNeverReused) {
    PolicyProbe probe;
    // Set in advance, so both threads of this test leave their loop at once.
    probe.end = true;
    const std::uintptr_t first = _beginthreadex(nullptr, 0, &PolicyProbe::Run, &probe, 0, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(CloseHandle(AsHandle(first)));

    SetLastError(0);
    EXPECT_FALSE(CloseHandle(AsHandle(first)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetThreadPriority(AsHandle(first), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResumeThread(AsHandle(first)), 0xFFFFFFFFu);

    const std::uintptr_t second = _beginthreadex(nullptr, 0, &PolicyProbe::Run, &probe, 0, nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_GT(second, first);
    EXPECT_TRUE(CloseHandle(AsHandle(second)));
    // Both threads share the probe, and closing their handles does not wait for them.
    probe.Finish(2);
}

TEST(Win32ThreadTest, TimeCriticalIsFifoWhenPermittedAndNormalIsOrdinary) {
    PolicyProbe probe;
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, &PolicyProbe::Run, &probe, 0, nullptr);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(probe.Policy(), SCHED_OTHER);

    SetLastError(0);
    // Whether this succeeds depends on the rights of the user running the test, so both outcomes
    // are checked.
    if (SetThreadPriority(AsHandle(handle), THREAD_PRIORITY_TIME_CRITICAL)) {
        EXPECT_EQ(probe.Policy(), SCHED_FIFO);
    } else {
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(probe.Policy(), SCHED_OTHER);
    }
    EXPECT_TRUE(SetThreadPriority(AsHandle(handle), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(probe.Policy(), SCHED_OTHER);

    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(AsHandle(handle), 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    probe.Finish();
    EXPECT_TRUE(CloseHandle(AsHandle(handle)));
}

// Gives up the right to real-time scheduling, asks for it anyway, and exits with 0
// when the request failed and the thread kept the ordinary scheduler.
void ExitAfterRefusedTimeCritical() {
    // Zero for the hard limit too, so that a process without privilege cannot raise it again. Root
    // is not bound by this limit, hence the change of user below.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    if (geteuid() == 0) {
        // May fail in a user namespace that maps no other user; its root has no right to
        // real-time scheduling anyway.
        const int ignored = setuid(65534);
        (void)ignored;
    }
    PolicyProbe probe;
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, &PolicyProbe::Run, &probe, 0, nullptr);
    const bool refused = !SetThreadPriority(AsHandle(handle), THREAD_PRIORITY_TIME_CRITICAL);
    // Read before Policy runs, whose Sleep calls could otherwise come between the failure and its
    // error code.
    const bool denied = GetLastError() == ERROR_ACCESS_DENIED;
    const bool ordinary = probe.Policy() == SCHED_OTHER;
    // Ends the process with the probe's thread still running, so no Finish is needed.
    _exit(refused && denied && ordinary ? 0 : 1);
}

TEST(Win32ThreadDeathTest, TimeCriticalRefusedWithoutPrivilegeKeepsOrdinaryScheduler) {
    // This style runs the test program anew for the child, which matters because the child starts
    // a thread; the lost rights stay in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitAfterRefusedTimeCritical(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
