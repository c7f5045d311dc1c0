// The readable event: set by the write that makes the ring readable and by the state
// calls, not again before the consumer reads, and never lost between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/ring_buffer.h"
#include "platform/win32/wake_event.h"
#include "tests/support/debug_output_capture.h"

namespace {

using namespace std::chrono_literals;

enum class Op {
    kWrite,       // arg bytes
    kRead,        // arg bytes
    kIsReadable,  // expect arg (1 or 0)
    kMarkEnd,
    kClearStarved,
    kDisableInput,
    kEnableInput,
    kSetMinReadLevel,  // arg bytes
};

struct Step {
    Op op;
    int arg;
    bool signalled;  // the event is set after the step
};

struct EventCase {
    const char* name;
    int minReadLevel;
    std::vector<Step> steps;
};

const EventCase kCases[] = {
    {"MinimumLevelReachedSignalsOnce",
     100,
     {
         {Op::kWrite, 60, false},
         {Op::kWrite, 40, true},
         {Op::kWrite, 10, false},
         {Op::kWrite, 10, false},
         {Op::kIsReadable, 1, false},
         {Op::kWrite, 10, false},
         {Op::kRead, 30, false},
         {Op::kWrite, 10, true},
     }},
    {"ReadBelowMinimumWaitsForTheLevelAgain",
     100,
     {
         {Op::kWrite, 120, true},
         {Op::kRead, 100, false},
         {Op::kWrite, 50, false},
         {Op::kWrite, 30, true},
     }},
    {"NoMinimumSignalsFirstWriteAfterEachRead",
     0,
     {
         {Op::kWrite, 10, true},
         {Op::kWrite, 10, false},
         {Op::kRead, 5, false},
         {Op::kWrite, 10, true},
         {Op::kRead, 100, false},
         {Op::kRead, 100, false},
         {Op::kWrite, 1, true},
     }},
    {"DataWhileDrainingSignalsBelowMinimum",
     100,
     {
         {Op::kWrite, 50, false},
         {Op::kMarkEnd, 0, true},
         {Op::kWrite, 10, true},
         {Op::kWrite, 10, false},
         {Op::kRead, 70, false},
         {Op::kRead, 10, false},  // starves
         {Op::kWrite, 100, false},
         {Op::kClearStarved, 0, true},
         {Op::kWrite, 10, true},
     }},
    {"DisabledRingHoldsNothingToSignal",
     0,
     {
         {Op::kWrite, 10, true},
         {Op::kDisableInput, 0, true},
         {Op::kIsReadable, 1, false},  // a minimum of 0 is always met
         {Op::kWrite, 10, false},
         {Op::kEnableInput, 0, true},
         {Op::kWrite, 10, true},
     }},
    {"ConsumerFindingTooLittleAfterADropIsSignalledAgain",
     100,
     {
         {Op::kWrite, 100, true},
         {Op::kDisableInput, 0, true},
         {Op::kIsReadable, 0, false},
         {Op::kEnableInput, 0, true},
         {Op::kWrite, 60, false},
         {Op::kWrite, 40, true},
     }},
    {"RaisedMinimumRearmsTheSignal",
     100,
     {
         {Op::kWrite, 100, true},
         {Op::kSetMinReadLevel, 200, true},
         {Op::kIsReadable, 0, false},
         {Op::kWrite, 50, false},
         {Op::kWrite, 50, true},
     }},
};

class RingBufferEventCaseTest : public testing::TestWithParam<EventCase> {};

TEST_P(RingBufferEventCaseTest, FollowsSteps) {
    const EventCase& eventCase = GetParam();
    nubrix::test::DebugOutputCapture capture;  // the disabled ring traces
    CWakeEvent event;
    ASSERT_TRUE(event.IsValid());
    CRingBuffer ring(1000, "Receive ");
    ring.SetMinReadLevel(eventCase.minReadLevel);
    ring.SetReadableEvent(&event);
    std::vector<BYTE> buffer(1000);

    for (std::size_t i = 0; i < eventCase.steps.size(); ++i) {
        const Step& step = eventCase.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.op) {
            case Op::kWrite:
                ring.Write(buffer.data(), step.arg);
                break;
            case Op::kRead: {
                int length = step.arg;
                ring.Read(buffer.data(), &length);
                break;
            }
            case Op::kIsReadable:
                EXPECT_EQ(ring.IsReadable() ? 1 : 0, step.arg);
                break;
            case Op::kMarkEnd:
                ring.MarkEnd();
                break;
            case Op::kClearStarved:
                ring.ClearStarved();
                break;
            case Op::kDisableInput:
                ring.DisableInput();
                break;
            case Op::kEnableInput:
                ring.EnableInput();
                break;
            case Op::kSetMinReadLevel:
                ring.SetMinReadLevel(step.arg);
                break;
        }
        // A zero timeout only polls: the signal, if any, is set already.
        const bool signalled = event.Wait(0us) == CWakeEvent::WakeReason::kSignalled;
        EXPECT_EQ(signalled, step.signalled);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, RingBufferEventCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EventCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RingBufferEventTest, DetachedEventIsNoLongerSet) {
    CWakeEvent event;
    CRingBuffer ring(100, "Receive ");
    ring.SetReadableEvent(&event);
    ring.SetReadableEvent(nullptr);
    const BYTE data[10] = {};
    ring.Write(data, sizeof(data));
    ring.MarkEnd();
    EXPECT_EQ(event.Wait(0us), CWakeEvent::WakeReason::kTimeout);
    EXPECT_EQ(ring.GetCount(), 10);
}

// The producer fills the ring to the minimum level in a few writes, only the last of
// which makes it readable, then waits until the consumer has taken it: every cycle's
// wake-up comes from that one write, at the moment the consumer may be between its
// check and its wait. A lost one leaves both threads waiting until the deadline.
TEST(RingBufferEventTest, ConsumerThatWaitsWhenUnreadableIsWokenEveryCycle) {
    constexpr int kCycles = 4000;
    constexpr int kMinLevel = 320;
    constexpr auto kDeadline = 30s;
    CWakeEvent event;
    ASSERT_TRUE(event.IsValid());
    CRingBuffer ring(4093, "Stream ");
    ring.SetMinReadLevel(kMinLevel);
    ring.SetReadableEvent(&event);
    std::atomic<int> consumed{0};  // cycles the consumer has finished
    std::atomic<bool> failed{false};

    std::thread producer([&] {
        std::mt19937 random(3);
        std::vector<BYTE> block(kMinLevel);
        for (int cycle = 0; cycle < kCycles && !failed.load(); ++cycle) {
            int left = kMinLevel;
            while (left > 0) {
                const int n = left == 1 ? 1 : std::uniform_int_distribution<int>(1, left)(random);
                for (int i = 0; i < n; ++i) {
                    block[i] = static_cast<BYTE>(cycle);
                }
                ring.Write(block.data(), n);
                left -= n;
            }
            const auto until = std::chrono::steady_clock::now() + kDeadline;
            while (consumed.load() <= cycle && !failed.load()) {
                if (std::chrono::steady_clock::now() > until) {
                    failed.store(true);
                    event.Set();  // lets the consumer end too
                }
                std::this_thread::yield();
            }
        }
    });

    std::vector<BYTE> out(kMinLevel);
    int wakeUps = 0;
    int cycle = 0;
    while (cycle < kCycles && !failed.load()) {
        if (!ring.IsReadable()) {
            if (event.Wait(kDeadline) != CWakeEvent::WakeReason::kSignalled) {
                failed.store(true);
                break;
            }
            ++wakeUps;
            continue;
        }
        int length = kMinLevel;
        ring.Read(out.data(), &length);
        if (length != kMinLevel) {
            ADD_FAILURE() << "read " << length << " bytes in cycle " << cycle;
            failed.store(true);
            break;
        }
        EXPECT_EQ(out[0], static_cast<BYTE>(cycle));
        EXPECT_EQ(out[kMinLevel - 1], static_cast<BYTE>(cycle));
        consumed.store(++cycle);
    }
    producer.join();

    EXPECT_FALSE(failed.load()) << "no wake-up after cycle " << cycle;
    EXPECT_EQ(cycle, kCycles);
    // One signal per cycle at most, and the partial writes add none.
    EXPECT_LE(wakeUps, kCycles);
}

}  // namespace
