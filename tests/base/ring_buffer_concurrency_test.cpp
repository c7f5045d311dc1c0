// One producer and one consumer thread move a long stream through a small ring in
// random block sizes; every byte must arrive once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "base/ring_buffer.h"
#include "tests/support/debug_output_capture.h"

namespace {

constexpr std::uint64_t kStreamBytes = 100ull << 20;  // quick enough under ThreadSanitizer too
constexpr int kRingSize = 8191;                       // odd, so wraps fall on every offset
constexpr int kMaxBlock = 2048;

BYTE PatternByte(std::uint64_t position) {
    return static_cast<BYTE>((position * 0x9E3779B97F4A7C15ull) >> 56);
}

TEST(RingBufferConcurrencyTest, ProducerAndConsumerMoveEveryByteInOrder) {
    nubrix::test::DebugOutputCapture capture;  // a dropped write would trace
    CRingBuffer ring(kRingSize, "Stream ");
    std::atomic<bool> producerDone{false};

    std::thread producer([&] {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> blockSize(1, kMaxBlock);
        std::vector<BYTE> block(kMaxBlock);
        std::uint64_t position = 0;
        while (position < kStreamBytes) {
            const int n = static_cast<int>(
                std::min<std::uint64_t>(blockSize(random), kStreamBytes - position));
            for (int i = 0; i < n; ++i) {
                block[i] = PatternByte(position + i);
            }
            // Only the consumer lowers the level, so a block that fits now still fits.
            while (ring.GetCount() + n >= kRingSize) {
                std::this_thread::yield();
            }
            ring.Write(block.data(), n);
            position += n;
        }
        producerDone.store(true);
    });

    std::mt19937 random(2);
    std::uniform_int_distribution<int> askSize(1, kMaxBlock);
    std::vector<BYTE> out(kMaxBlock);
    std::uint64_t position = 0;
    std::uint64_t firstBad = kStreamBytes;
    while (position < kStreamBytes) {
        int n = askSize(random);
        ring.Read(out.data(), &n);
        if (n == 0) {
            if (producerDone.load() && ring.GetCount() == 0) {
                break;  // bytes went missing
            }
            std::this_thread::yield();
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (out[i] != PatternByte(position + i) && firstBad == kStreamBytes) {
                firstBad = position + i;
            }
        }
        position += n;
    }
    producer.join();

    EXPECT_EQ(position, kStreamBytes);
    EXPECT_EQ(firstBad, kStreamBytes) << "first wrong byte at stream position " << firstBad;
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
