// One producer and one consumer thread move a long stream through a small ring in
// random block sizes; every byte must arrive once and in order, also while a third
// thread disables and enables the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Records of a sequence number and its complement: a torn record shows, and the
// numbers tell a record delivered twice, out of order or lost.
constexpr int kRecordBytes = 8;
constexpr int kToggleRingSize = 4093;
constexpr int kToggles = 2000;
constexpr std::uint32_t kTailRecords = 20000;
constexpr auto kDeadline = std::chrono::seconds(30);

void PutRecord(BYTE* at, std::uint32_t seq) {
    const std::uint32_t check = ~seq;
    std::memcpy(at, &seq, 4);
    std::memcpy(at + 4, &check, 4);
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A drop may take what the writer wrote before DisableInput, never what it writes after
// EnableInput, and the reader never sees a dropped byte twice or a torn one. The ring
// is kept below half full (counting what a drop has not yet freed), so no write is
// refused for space.
TEST(RingBufferConcurrencyTest, DisableAndEnableWhileBothSidesRunKeepOrderAndLaterBytes) {
    nubrix::test::DebugOutputCapture capture;  // refused writes trace
    CRingBuffer ring(kToggleRingSize, "Stream ");
    std::atomic<bool> togglesDone{false};
    std::atomic<bool> producerDone{false};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> writeAttempts{0};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<bool> countOutOfRange{false};
    std::uint32_t tailStart = 0;
    std::uint32_t endSeq = 0;

    std::thread producer([&] {
        std::mt19937 random(4);
        std::uniform_int_distribution<int> records(1, 32);
        std::vector<BYTE> block(32 * kRecordBytes);
        std::uint32_t seq = 0;
        bool tail = false;
        while (!stop.load()) {
            if (!tail && togglesDone.load()) {
                tail = true;  // every write from here on comes after the last EnableInput
                tailStart = seq;
            }
            if (tail && seq - tailStart >= kTailRecords) {
                break;
            }
            if (!WaitFor([&] { return ring.GetCount() <= kToggleRingSize / 4 || stop.load(); })) {
                stop.store(true);
                break;
            }
            const int n = records(random);
            for (int i = 0; i < n; ++i) {
                PutRecord(block.data() + i * kRecordBytes, seq + i);
            }
            ring.Write(block.data(), n * kRecordBytes);
            seq += n;
            writeAttempts.fetch_add(1);
            std::this_thread::yield();
        }
        endSeq = seq;
        producerDone.store(true);
    });

    std::thread toggler([&] {
        for (int i = 0; i < kToggles && !stop.load(); ++i) {
            ring.DisableInput();
            const int count = ring.GetCount();
            if (count < 0 || count >= kToggleRingSize) {
                countOutOfRange.store(true);
            }
            // Two reads: the second began after the drop was requested and took it, so
            // at most one drop is ever pending.
            const std::uint64_t readsBefore = reads.load();
            const std::uint64_t attemptsBefore = writeAttempts.load();
            if (!WaitFor([&] { return reads.load() >= readsBefore + 2 || stop.load(); })) {
                stop.store(true);
            }
            ring.EnableInput();
            if (!WaitFor(
                    [&] { return writeAttempts.load() > attemptsBefore + 1 || stop.load(); })) {
                stop.store(true);
            }
        }
        togglesDone.store(true);
    });

    std::mt19937 random(5);
    std::uniform_int_distribution<int> askRecords(1, 40);
    std::vector<BYTE> out(40 * kRecordBytes);
    std::vector<std::uint32_t> received;
    bool torn = false;
    bool outOfOrder = false;
    const auto until = std::chrono::steady_clock::now() + 4 * kDeadline;
    while (!stop.load()) {
        const bool finished = producerDone.load();
        int length = askRecords(random) * kRecordBytes;
        ring.Read(out.data(), &length);
        reads.fetch_add(1);
        if (length % kRecordBytes != 0) {
            torn = true;
            break;
        }
        for (int at = 0; at < length; at += kRecordBytes) {
            std::uint32_t seq = 0;
            std::uint32_t check = 0;
            std::memcpy(&seq, out.data() + at, 4);
            std::memcpy(&check, out.data() + at + 4, 4);
            torn = torn || check != ~seq;
            outOfOrder = outOfOrder || (!received.empty() && seq <= received.back());
            received.push_back(seq);
        }
        if (length == 0) {
            if (finished && ring.GetCount() == 0) {
                break;
            }
            if (std::chrono::steady_clock::now() > until) {
                stop.store(true);
                break;
            }
            std::this_thread::yield();
        }
    }
    stop.store(true);
    producer.join();
    toggler.join();

    EXPECT_TRUE(producerDone.load());
    EXPECT_FALSE(torn);
    EXPECT_FALSE(outOfOrder);
    EXPECT_FALSE(countOutOfRange.load());
    const auto tailReceived = std::count_if(received.begin(), received.end(), [&](std::uint32_t s) {
        return s >= tailStart && s < endSeq;
    });
    EXPECT_EQ(tailReceived, static_cast<std::ptrdiff_t>(endSeq - tailStart));
    EXPECT_GE(endSeq - tailStart, kTailRecords);
    EXPECT_FALSE(capture.Contains("full")) << "a write was refused for space";
    EXPECT_TRUE(capture.Contains("Input disabled")) << "no write met a disabled ring";
}

}  // namespace
