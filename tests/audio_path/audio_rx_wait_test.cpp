// The receive thread between datagrams: it sleeps until its socket has a datagram, a
// stop or a volume change wakes it, or audio is left in the ring to play; whatever
// wakes it, it takes and plays what a polling thread would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/thread_usage.h"
#include "tests/audio_path/rx_test_support.h"

namespace nubrix::test::rx {
namespace {

using nubrix::bench::ThreadIds;

// Off the processor, as a thread is in a wait; a thread that has ended counts too.
bool IsAsleep(int thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() &&
           (line[end + 2] == 'S' || line[end + 2] == 'D');
}

// A harness and the threads it started, so that a test can wait until the receive
// thread has gone to sleep before it sends.
class SleepingRx {
public:
    explicit SleepingRx(const RxConfig& config = {}) : m_before(ThreadIds()), m_harness(config) {
        for (int id : ThreadIds()) {
            if (m_before.count(id) == 0) {
                m_threads.push_back(id);
            }
        }
    }

    RxHarness& Harness() { return m_harness; }

    bool WaitUntilAsleep() {
        EXPECT_FALSE(m_threads.empty());
        return WaitBriefly([&] {
            for (int id : m_threads) {
                if (!IsAsleep(id)) {
                    return false;
                }
            }
            return true;
        });
    }

    CAudioRxFilter::WakeCounts Wakes() { return m_harness.Filter().GetWakeCounts(); }

private:
    std::set<int> m_before;
    RxHarness m_harness;
    std::vector<int> m_threads;
};

RxConfig Telephone() {
    RxConfig config;
    config.outputName = "Dialogic Telephone Interface";
    config.nativeBytesPerSample = 1;
    config.nativeRate = 8000;
    config.encodedRate = 8000;
    return config;
}

struct OutputCase {
    const char* name;
    RxConfig config;
    bool endpoint;  // otherwise the telephone channel's ring, which the thread leaves alone
};

class ReceiveWaitTest : public ::testing::TestWithParam<OutputCase> {};

// Each datagram comes while the thread sleeps with nothing due: only the socket can
// wake it, and no wait ends on a deadline.
TEST_P(ReceiveWaitTest, DatagramThatArrivesWhileTheThreadSleepsIsTakenAtOnce) {
    const OutputCase& c = GetParam();
    SleepingRx rx(c.config);
    RxHarness& harness = rx.Harness();
    constexpr WORD kDatagrams = 5;
    std::vector<WORD> ids;
    for (WORD id = 1; id <= kDatagrams; ++id) {
        ASSERT_TRUE(rx.WaitUntilAsleep()) << id;
        if (c.endpoint) {
            harness.Send(ToneDatagram({id}));
        } else {
            harness.Send(AudioDatagram({{id, PcmPayload(std::vector<short>(160))}}));
        }
        ASSERT_TRUE(WaitUntil([&] { return harness.Received() == id; }, kRxWaitLimit)) << id;
        ids.push_back(id);
    }
    if (c.endpoint) {
        const std::vector<float> expected = StereoTone(ids);
        EXPECT_EQ(expected, harness.WaitForPlayed(expected.size()));
    } else {
        CRingBuffer* ring = nullptr;
        harness.Filter().GetRingBuffer(&ring);
        EXPECT_EQ(kDatagrams * 160, ring->GetCount());
        EXPECT_TRUE(harness.Played().empty());
    }
    const CAudioRxFilter::WakeCounts wakes = rx.Wakes();
    EXPECT_EQ(0u, wakes.deadline);
    EXPECT_GE(wakes.readable, 1u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReceiveWaitTest,
                         ::testing::Values(OutputCase{"Endpoint", RxConfig{}, true},
                                           OutputCase{"Telephone", Telephone(), false}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

// A thread that sleeps with no traffic and nothing to play has no deadline: only the
// stop's wake-up can end it.
TEST(ReceiveWait, StopEndsAThreadThatSleepsWithoutTraffic) {
    SleepingRx rx;
    RxHarness& harness = rx.Harness();
    ASSERT_TRUE(rx.WaitUntilAsleep());
    CThread& thread = harness.Filter();
    auto stopped = std::async(std::launch::async, [&] { thread.Stop(); });
    const bool ended = stopped.wait_for(kRxWaitLimit) == std::future_status::ready;
    if (!ended) {
        // Frees the waiting thread, so that the test fails instead of hanging.
        harness.Send(ToneDatagram({1}));
    }
    stopped.wait();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(harness.Filter().IsReceiving());
}

// The volume set while the stream is quiet reaches it without a datagram.
TEST(ReceiveWait, VolumeSetWhileTheThreadSleepsTakesEffect) {
    SleepingRx rx;
    RxHarness& harness = rx.Harness();
    harness.Send(ToneDatagram({1}));
    ASSERT_EQ(StereoTone({1}), harness.WaitForPlayed(2 * kFrameSamples));
    ASSERT_TRUE(WaitUntil([&] { return harness.Backend().ChannelVolumes("speakers").size() == 2; },
                          kRxWaitLimit));
    ASSERT_TRUE(rx.WaitUntilAsleep());
    // -3150 of the range (5000, 0) on -65.25..0 dB: fraction 0.37, table entry 0.04.
    harness.Filter().SetAudioOutputVolume(-3150);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return harness.Backend().ChannelVolumes("speakers") == std::vector<float>{0.04f, 0.04f};
        },
        kRxWaitLimit));
    EXPECT_EQ(1u, harness.Received());
}

// 9 shows the gap and releases the held 3 .. 8: seven frames, 4480 bytes, enter the ring
// in one pass, more than one render block. What is left plays with no further
// datagram; after an audio stop the drained ring starves again, so that the next stream
// waits for its jitter buffer.
struct LeftoverCase {
    const char* name;
    bool stop;
};

class ReceiveLeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(ReceiveLeftoverTest, AudioLeftInTheRingPlaysWithoutTraffic) {
    RxHarness harness;
    // Empty datagrams each hold the thread for a millisecond, in which the rest queue up:
    // the stop then most likely finds audio left in the ring.
    for (int k = 0; k < 3; ++k) {
        harness.Send(std::string());
    }
    for (WORD id : {1, 3, 4, 5, 6, 7, 8, 9}) {
        harness.Send(ToneDatagram({id}));
    }
    if (GetParam().stop) {
        harness.Send(std::string("\x07\x00", 2));
    }
    const std::vector<float> expected = StereoTone({1, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(expected, harness.WaitForPlayed(expected.size()));
    CRingBuffer* ring = nullptr;
    harness.Filter().GetRingBuffer(&ring);
    if (GetParam().stop) {
        EXPECT_TRUE(WaitUntil([&] { return ring->IsStarved(); }, kRxWaitLimit));
    }
    EXPECT_EQ(0, ring->GetCount());
    EXPECT_EQ(8u, harness.Received());
    EXPECT_EQ(1u, harness.Lost());
}

INSTANTIATE_TEST_SUITE_P(Ends, ReceiveLeftoverTest,
                         ::testing::Values(LeftoverCase{"StreamPauses", false},
                                           LeftoverCase{"AudioStop", true}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                             return std::string(info.param.name);
                         });

// Three seconds of 20 ms datagrams at the server's pace: every frame sent is played, in
// order, and the thread never needed a deadline to do it.
TEST(ReceiveWait, PacedStreamPlaysEveryFrame) {
    SleepingRx rx;
    RxHarness& harness = rx.Harness();
    constexpr WORD kDatagrams = 150;
    std::vector<WORD> ids;
    const auto start = std::chrono::steady_clock::now();
    for (WORD id = 1; id <= kDatagrams; ++id) {
        // The sender's pace, not a wait for the receiver.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20) * (id - 1));
        harness.Send(ToneDatagram({id}));
        ids.push_back(id);
    }
    const std::vector<float> expected = StereoTone(ids);
    EXPECT_EQ(expected, harness.WaitForPlayed(expected.size()));
    EXPECT_EQ(kDatagrams, harness.Received());
    EXPECT_EQ(0u, harness.Lost());
    EXPECT_EQ(0u, rx.Wakes().deadline);
}

}  // namespace
}  // namespace nubrix::test::rx
