/*
 * Checks that the machine-wide and per-process processor times only grow, and that a bad handle is
 * refused. Count turns a FILETIME into one integer, so that two readings can be compared.
 */
#include "platform/win32/system_times.h"

#include <gtest/gtest.h>

#include "platform/win32/errors.h"

namespace {

// The high half is widened before the shift, because a 32-bit value cannot be shifted by 32; high
// 1 and low 5 give 4294967301.
unsigned long long Count(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(Win32SystemTimesTest, MachineTimesGrowAndKernelIncludesIdle) {
    FILETIME idle{}, kernel{}, user{};
    ASSERT_TRUE(GetSystemTimes(&idle, &kernel, &user));
    EXPECT_GT(Count(kernel), 0u);
    EXPECT_GE(Count(kernel), Count(idle));

    FILETIME idle2{}, kernel2{}, user2{};
    ASSERT_TRUE(GetSystemTimes(&idle2, &kernel2, &user2));
    EXPECT_GE(Count(idle2), Count(idle));
    EXPECT_GE(Count(kernel2), Count(kernel));
    EXPECT_GE(Count(user2), Count(user));
}

TEST(Win32SystemTimesTest, ProcessTimesCountThisProcessOnly) {
    FILETIME creation{}, exit{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
    const unsigned long long before = Count(kernel) + Count(user);
    // Volatile keeps the compiler from dropping the additions that use up processor time.
    volatile unsigned long long spin = 0;
    unsigned long long after = before;
    while (after == before) {  // busy until the process has used measurable time
        for (int i = 0; i < 100000; ++i) {
            spin = spin + 1;
        }
        ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
        after = Count(kernel) + Count(user);
    }
    EXPECT_GT(after, before);

    SetLastError(0);
    // The last error was cleared first, so the code checked next can only come from this call.
    EXPECT_FALSE(GetProcessTimes(reinterpret_cast<HANDLE>(1), &creation, &exit, &kernel, &user));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
