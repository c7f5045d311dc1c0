#include "audio/codec/echo_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSamples = 320;

// A frame whose samples all hold the tag.
std::vector<short> Tagged(short tag) {
    return std::vector<short>(kSamples, tag);
}

// The tag of the oldest pending frame (its first sample), or -1 when none is pending.
int TakeTag(CEchoHistory& history) {
    int tag = -1;
    history.TakeOldest([&](const short* frame) { tag = frame[0]; });
    return tag;
}

class EchoHistoryTest : public ::testing::Test {
protected:
    void Offer(short tag) { m_history->Offer(Tagged(tag).data(), kSamples); }

    // About 250 KB: kept off the stack.
    std::unique_ptr<CEchoHistory> m_history = std::make_unique<CEchoHistory>();
};

TEST_F(EchoHistoryTest, FirstFrameFollowsTwoFramesOfSilence) {
    Offer(7);
    EXPECT_EQ(m_history->Pending(), 3);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 7);
    EXPECT_EQ(TakeTag(*m_history), -1);
    // Emptied by taking: the next frame is preceded by silence again.
    Offer(8);
    EXPECT_EQ(m_history->Pending(), 3);
}

TEST_F(EchoHistoryTest, FramesComeOutInTheOrderPlayedOnePerTake) {
    Offer(1);
    Offer(2);
    EXPECT_EQ(TakeTag(*m_history), 0);
    Offer(3);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 1);
    EXPECT_EQ(TakeTag(*m_history), 2);
    // Fewer than two pending: silence goes in front of the next frame again.
    Offer(4);
    EXPECT_EQ(TakeTag(*m_history), 3);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 4);
    EXPECT_EQ(m_history->Pending(), 0);
}

TEST_F(EchoHistoryTest, FullHistoryRestartsWithTheNewFrame) {
    for (short tag = 1; tag <= 18; ++tag) {
        Offer(tag);
    }
    EXPECT_EQ(m_history->Pending(), CEchoHistory::kMaxPending);
    Offer(19);
    EXPECT_EQ(m_history->Pending(), 1);
    // The next offer puts one frame of silence behind the lone frame.
    Offer(20);
    EXPECT_EQ(m_history->Pending(), 3);
    EXPECT_EQ(TakeTag(*m_history), 19);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 20);
    EXPECT_EQ(TakeTag(*m_history), -1);
}

TEST_F(EchoHistoryTest, ConsumerThatNeverTakesNeverHasItsFrameOverwritten) {
    // The consumer is idle at its first frame: after the restart the producer fills
    // the spare slots, then drops offers rather than reach that slot.
    for (short tag = 1; tag <= 200; ++tag) {
        Offer(tag);
        ASSERT_LE(m_history->Pending(), CEchoHistory::kMaxPending);
    }
    const int pending = m_history->Pending();
    ASSERT_GT(pending, 0);
    int previous = 0;
    for (int i = 0; i < pending; ++i) {
        const int tag = TakeTag(*m_history);
        ASSERT_GE(tag, 0);
        if (tag != 0) {
            EXPECT_GT(tag, previous);
            previous = tag;
        }
    }
    EXPECT_EQ(TakeTag(*m_history), -1);
    // Taking freed the slots: offers are kept again.
    Offer(201);
    EXPECT_EQ(m_history->Pending(), 3);
}

TEST_F(EchoHistoryTest, ClearDropsEverythingPending) {
    Offer(1);
    Offer(2);
    m_history->Clear();
    EXPECT_EQ(m_history->Pending(), 0);
    EXPECT_EQ(TakeTag(*m_history), -1);
    Offer(3);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 0);
    EXPECT_EQ(TakeTag(*m_history), 3);
}

TEST_F(EchoHistoryTest, LongFramesAreCutToOneSlot) {
    std::vector<short> frame(CEchoHistory::kFrameSamples + 100, 5);
    m_history->Offer(frame.data(), static_cast<int>(frame.size()));
    TakeTag(*m_history);
    TakeTag(*m_history);
    bool whole = false;
    m_history->TakeOldest([&](const short* stored) {
        whole = std::all_of(stored, stored + CEchoHistory::kFrameSamples,
                            [](short s) { return s == 5; });
    });
    EXPECT_TRUE(whole);
}

// The receive thread offers while the transmit thread takes: every frame taken is
// whole (one tag throughout, never a mix of two offers), and played frames come out
// in the order played. Run under ThreadSanitizer as well.
TEST_F(EchoHistoryTest, ProducerAndConsumerThreadsNeverShareASlot) {
    constexpr short kFrames = 20000;
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        std::vector<short> frame(kSamples);
        for (short tag = 1; tag <= kFrames; ++tag) {
            std::fill(frame.begin(), frame.end(), tag);
            m_history->Offer(frame.data(), kSamples);
            if (tag % 64 == 0) {
                std::this_thread::yield();
            }
        }
        producerDone.store(true, std::memory_order_release);
    });

    int torn = 0;
    int outOfOrder = 0;
    int taken = 0;
    int previous = 0;
    auto take = [&] {
        return m_history->TakeOldest([&](const short* frame) {
            const short tag = frame[0];
            if (!std::all_of(frame, frame + kSamples, [tag](short s) { return s == tag; })) {
                ++torn;
            }
            if (tag != 0) {
                if (tag <= previous) {
                    ++outOfOrder;
                }
                previous = tag;
            }
            ++taken;
        });
    };
    while (!producerDone.load(std::memory_order_acquire)) {
        if (!take()) {
            std::this_thread::yield();
        }
    }
    while (take()) {
    }
    producer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_GT(taken, 0);
    // While the consumer is descheduled the producer may drop offers, the last ones
    // included; what is taken is still a played frame.
    EXPECT_GT(previous, 0);
    EXPECT_LE(previous, kFrames);
}

}  // namespace
