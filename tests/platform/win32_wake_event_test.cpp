/*
 * Checks what ends a wait on CWakeEvent: a signal, a readable socket or the time limit. SocketPair
 * supplies a socket that becomes readable on demand.
 */
#include "platform/win32/wake_event.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Reason = CWakeEvent::WakeReason;

class SocketPair {
public:
    SocketPair() { socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, m_fds); }
    ~SocketPair() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    int Reader() const { return m_fds[0]; }
    void Send() { ASSERT_EQ(write(m_fds[1], "x", 1), 1); }

private:
    int m_fds[2] = {-1, -1};
};

TEST(WakeEventTest, WakesForWhatHappenedFirst) {
    struct Case {
        const char* name;
        bool set;
        bool datagram;
        Reason expected;
    };
    const Case cases[] = {
        {"nothing", false, false, Reason::kTimeout},
        {"set", true, false, Reason::kSignalled},
        {"datagram", false, true, Reason::kReadable},
        {"both: the event first", true, true, Reason::kSignalled},
    };
    for (const Case& c : cases) {
        CWakeEvent event;
        ASSERT_TRUE(event.IsValid());
        SocketPair pair;
        if (c.set) {
            event.Set();
            // Set twice to show that signals do not add up.
            event.Set();
        }
        if (c.datagram) {
            pair.Send();
        }
        // In the last case both are ready and the signal wins. The second wait is given no socket,
        // so the datagram still queued cannot end it.
        EXPECT_EQ(event.Wait(2ms, pair.Reader()), c.expected) << c.name;
        // A signal wakes once, however often it was set.
        EXPECT_EQ(event.Wait(0us), Reason::kTimeout) << c.name;
    }
}

TEST(WakeEventTest, TimeoutEndsNoEarlierThanItsDeadline) {
    CWakeEvent event;
    // A wait that rounded its timeout down could return early and fail the comparison below.
    const auto deadline = std::chrono::steady_clock::now() + 3ms;
    EXPECT_EQ(event.WaitUntil(deadline), Reason::kTimeout);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    // A deadline already gone returns at once.
    EXPECT_EQ(event.WaitUntil(deadline), Reason::kTimeout);
}

TEST(WakeEventTest, SetFromAnotherThreadEndsAWaitWithoutLimit) {
    CWakeEvent event;
    std::thread setter([&] { event.Set(); });
    // A negative timeout waits without limit. The other thread may call Set before or after the
    // wait begins; the signal is kept, so both orders pass.
    EXPECT_EQ(event.Wait(-1us), Reason::kSignalled);
    setter.join();
    event.Set();
    // Discards the pending signal, so the next wait times out.
    event.Reset();
    EXPECT_EQ(event.Wait(0us), Reason::kTimeout);
}

}  // namespace
