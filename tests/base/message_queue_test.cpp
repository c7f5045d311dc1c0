/*
 * Checks a bounded message queue that copies messages on push and writes them out as framed bytes
 * on pop. A queue must be enabled before it accepts anything, and clearing disables it again. The
 * tests cover the exact frame bytes, the limit on waiting messages, order across the wrap of the
 * positions, and two sending threads against one consumer. Most read the id back from offset 12 of
 * the frame to see which message came out.
 */
#include "base/message_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "tests/support/debug_output_capture.h"

namespace {

using Bytes = std::vector<BYTE>;

// Counts up from first and wraps at 256, so shifted or mixed-up bytes show in a comparison.
Bytes Payload(std::size_t length, BYTE first) {
    Bytes payload(length);
    for (std::size_t i = 0; i < length; ++i) {
        payload[i] = static_cast<BYTE>(first + i);
    }
    return payload;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frame's last four bytes. Read as a little-endian number they are 0x55AA00FF, the value the
// concurrent test looks for.
const Bytes kStop = {0xFF, 0x00, 0xAA, 0x55};

struct FrameCase {
    const char* name;
    WORD id;
    WORD parameter;
    Bytes payload;
    // Start marker, total length, four zero bytes, then id and parameter, with numbers in
    // little-endian order. The length counts the whole frame, payload plus 20: 8 gives 28 (0x1C),
    // and 70000 gives 70020 (0x11184), stored as 84 11 01 00.
    Bytes header;  // the first 16 bytes of the frame, as on the wire
};

// Ten and eleven bytes sit on either side of the limit between a payload kept inside the queue
// entry and one on the heap; both must give the same layout.
const FrameCase kFrameCases[] = {
    {"EightBytePayload",
     0x1234,
     0xABCD,
     Payload(8, 0x10),
     {0x55, 0xAA, 0x00, 0xFF, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0xCD,
      0xAB}},
    {"NoPayload",
     0x0102,
     0x0000,
     {},
     {0x55, 0xAA, 0x00, 0xFF, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00,
      0x00}},
    {"TenBytesInline",
     0x0007,
     0x0000,
     Payload(10, 0xA0),
     {0x55, 0xAA, 0x00, 0xFF, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
      0x00}},
    {"ElevenBytesOnHeap",
     0x0007,
     0x0000,
     Payload(11, 0xA0),
     {0x55, 0xAA, 0x00, 0xFF, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
      0x00}},
    {"LargePayload",
     0x8001,
     0x0000,
     Payload(70000, 0x00),
     {0x55, 0xAA, 0x00, 0xFF, 0x84, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00,
      0x00}},
    {"KeepAliveLayout",
     0xFFFF,
     3500,
     {},
     {0x55, 0xAA, 0x00, 0xFF, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xAC,
      0x0D}},
};

class MessageQueueFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(MessageQueueFrameTest, FrameMatchesWireLayout) {
    const FrameCase& frameCase = GetParam();
    CMessageQueue queue(50);
    queue.Enable();
    Bytes source = frameCase.payload;
    queue.Push(MessageIdAndParameter(frameCase.id, frameCase.parameter), source.data(),
               static_cast<DWORD>(source.size()));
    std::fill(source.begin(), source.end(), 0xEE);  // the queue holds its own copy

    const Bytes expected = Concat(Concat(frameCase.header, frameCase.payload), kStop);
    // The eight extra bytes hold a known value so that a write past the end of the frame can be
    // seen.
    Bytes buffer(expected.size() + 8, 0xCC);
    const int size = queue.PopFramed(buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_EQ(size, static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), expected);
    EXPECT_EQ(buffer[size], 0xCC);  // nothing written past the frame
    EXPECT_FALSE(queue.HasMessages());
}

INSTANTIATE_TEST_SUITE_P(Frames, MessageQueueFrameTest, testing::ValuesIn(kFrameCases),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MessageQueueTest, FrameLargerThanRoomStaysQueued) {
    CMessageQueue queue(50);
    queue.Enable();
    const Bytes payload = Payload(8, 1);
    queue.Push(MessageIdAndParameter(5, 0), payload.data(), 8);

    Bytes buffer(64);
    // The frame needs 8 + 20 = 28 bytes. With 27 the pop returns 0 and leaves the message in place
    // for a later call. An empty queue returns 0 as well, so HasMessages is what separates the
    // two.
    EXPECT_EQ(queue.PopFramed(buffer.data(), 27), 0);
    EXPECT_TRUE(queue.HasMessages());
    EXPECT_EQ(queue.PopFramed(buffer.data(), 28), 28);
    EXPECT_EQ(LoadLe16(buffer.data() + 12), 5);
    EXPECT_FALSE(queue.HasMessages());
    EXPECT_EQ(queue.PopFramed(buffer.data(), 64), 0);  // nothing left
}

// Pops every queued message and returns their ids.
std::vector<WORD> DrainIds(CMessageQueue* queue) {
    std::vector<WORD> ids;
    Bytes buffer(100000);
    while (queue->HasMessages()) {
        const int size = queue->PopFramed(buffer.data(), static_cast<int>(buffer.size()));
        EXPECT_GT(size, 0);
        // A pop that returns 0 leaves the message queued, so without this exit the loop would not
        // end.
        if (size == 0) {
            break;
        }
        ids.push_back(LoadLe16(buffer.data() + 12));
    }
    return ids;
}

TEST(MessageQueueTest, FullQueueDropsTheNewMessageAndKeepsTheQueuedOnes) {
    nubrix::test::DebugOutputCapture capture;
    CMessageQueue queue(50);
    queue.Enable();
    const Bytes payload = Payload(20, 0);  // heap copies, so a lost one would leak
    // A queue made for 50 holds 49 waiting messages; the 50th push is the first to be dropped,
    // with one trace line.
    for (WORD id = 1; id <= 49; ++id) {
        queue.Push(MessageIdAndParameter(id, 0), payload.data(), 20);
    }
    EXPECT_TRUE(capture.Texts().empty());
    queue.Push(MessageIdAndParameter(50, 0), payload.data(), 20);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_NE(capture.Texts()[0].find("Message Queue full ... dropping new message (ID: 0x0032)"),
              std::string::npos)
        << capture.Texts()[0];

    Bytes buffer(100);
    // Taking out one message, a frame of 20 + 20 bytes, frees exactly one place, which message 51
    // then gets behind the others.
    ASSERT_EQ(queue.PopFramed(buffer.data(), 100), 40);
    EXPECT_EQ(LoadLe16(buffer.data() + 12), 1);
    queue.Push(MessageIdAndParameter(51, 0), payload.data(), 20);  // room again

    std::vector<WORD> expected;
    for (WORD id = 2; id <= 49; ++id) {
        expected.push_back(id);
    }
    expected.push_back(51);
    EXPECT_EQ(DrainIds(&queue), expected);
}

TEST(MessageQueueTest, OrderHoldsAcrossTheWrap) {
    CMessageQueue queue(3);  // two messages wait at most, so the positions wrap at once
    queue.Enable();
    Bytes buffer(100);
    Bytes payload;
    auto push = [&](WORD id, std::size_t length) {
        // Reusing the buffer overwrites the bytes of earlier pushes that may still be waiting, so
        // the payload check in popId passes only if the queue made its own copy.
        payload = Payload(length, static_cast<BYTE>(id));  // one buffer reused for every push
        queue.Push(MessageIdAndParameter(id, 0), payload.data(), static_cast<DWORD>(length));
    };
    auto popId = [&]() -> int {
        if (queue.PopFramed(buffer.data(), 100) == 0) {
            return -1;
        }
        // Takes the 20 bytes of framing off the total length to get the payload length, then
        // rebuilds the expected payload from the id alone.
        const DWORD length = LoadLe32(buffer.data() + 4) - 20;
        EXPECT_EQ(Bytes(buffer.begin() + 16, buffer.begin() + 16 + length),
                  Payload(length, static_cast<BYTE>(LoadLe16(buffer.data() + 12))));
        return LoadLe16(buffer.data() + 12);
    };

    for (int round = 0; round < 3; ++round) {
        const WORD base = static_cast<WORD>(round * 10);
        push(base + 1, 4);
        push(base + 2, 30);
        EXPECT_EQ(popId(), base + 1);
        // Pushed while the second message still waits, so this entry goes in behind it and uses
        // the place the first one freed. Lengths 4, 30 and 0 mix inline, heap and empty payloads.
        push(base + 3, 0);
        EXPECT_EQ(popId(), base + 2);
        EXPECT_EQ(popId(), base + 3);
        EXPECT_EQ(popId(), -1);
    }
}

TEST(MessageQueueTest, PushesWhileDisabledNeverComeOut) {
    CMessageQueue queue(50);
    const Bytes payload = Payload(12, 0);
    // Pushes to a disabled queue are discarded and not held back: enabling it later does not bring
    // them out.
    queue.Push(MessageIdAndParameter(1, 0), payload.data(), 12);  // before Enable
    EXPECT_FALSE(queue.HasMessages());

    queue.Enable();
    queue.Push(MessageIdAndParameter(2, 0), payload.data(), 12);
    queue.Push(MessageIdAndParameter(3, 0), payload.data(), 4);
    // Drops both waiting messages, one with a heap copy and one inline, and stops the queue from
    // accepting more until the next Enable.
    queue.Clear();
    EXPECT_FALSE(queue.HasMessages());
    queue.Push(MessageIdAndParameter(4, 0), payload.data(), 12);  // after Clear

    queue.Enable();
    EXPECT_FALSE(queue.HasMessages());
    queue.Push(MessageIdAndParameter(5, 0), payload.data(), 12);
    EXPECT_EQ(DrainIds(&queue), std::vector<WORD>{5});
}

// Two senders and one consumer, as between the user-interface and connection threads:
// every message comes out whole and in its sender's order, or was dropped with a trace.
TEST(MessageQueueTest, ConcurrentSendersKeepTheirOrder) {
    nubrix::test::DebugOutputCapture capture;
    constexpr int kPerSender = 20000;
    CMessageQueue queue(50);
    queue.Enable();
    std::atomic<int> sendersDone{0};
    auto sender = [&](WORD id) {
        for (std::uint32_t seq = 0; seq < kPerSender; ++seq) {
            // The payload repeats the sequence number four times, so a message mixed from two
            // pushes shows as differing values. Sender 1 passes just the first four bytes, which
            // are kept inline, and sender 2 all 16, which go on the heap.
            BYTE payload[16];
            for (int i = 0; i < 4; ++i) {
                StoreLe32(payload + 4 * i, seq);
            }
            queue.Push(MessageIdAndParameter(id, 0), payload, id == 1 ? 4 : 16);
        }
        sendersDone.fetch_add(1);
    };
    std::thread first(sender, WORD{1});
    std::thread second(sender, WORD{2});

    // Indexed by id, so slot 0 stays unused. Starting at -1 lets sequence number 0 count as an
    // advance.
    std::int64_t lastSeq[3] = {-1, -1, -1};
    int received = 0;
    bool intact = true;
    Bytes buffer(1000);
    for (;;) {
        // Read before draining: once both senders are done no push can follow, so an empty queue
        // after that is final. Read afterwards, it could miss messages pushed in between.
        const bool done = sendersDone.load() == 2;
        int packed = 0;  // pack several frames per pass, as the connection thread does
        while (queue.HasMessages()) {
            const int size = queue.PopFramed(buffer.data() + packed, 1000 - packed);
            // The rest of the buffer is too small for the next frame. It stays queued, and the
            // next pass starts again with an empty buffer.
            if (size == 0) {
                break;
            }
            const BYTE* frame = buffer.data() + packed;
            const WORD id = LoadLe16(frame + 12);
            const std::uint32_t seq = LoadLe32(frame + 16);
            // The id is checked first because it indexes lastSeq, and the size before the reads
            // that depend on it. Frames are 4 + 20 = 24 or 16 + 20 = 36 bytes. Sequence numbers
            // need only rise, since dropped messages leave gaps; offset 28 is the last of sender
            // 2's four copies.
            if ((id != 1 && id != 2) || size != (id == 1 ? 24 : 36) ||
                LoadLe32(frame + size - 4) != 0x55AA00FFu ||
                static_cast<std::int64_t>(seq) <= lastSeq[id] ||
                (id == 2 && LoadLe32(frame + 28) != seq)) {
                intact = false;
                break;
            }
            lastSeq[id] = seq;
            packed += size;
            ++received;
        }
        if (done && !queue.HasMessages()) {
            break;
        }
        std::this_thread::yield();
    }
    first.join();
    second.join();

    EXPECT_TRUE(intact);
    // Each drop writes one trace line, so received and dropped together must account for all 40000
    // pushes. The lines are counted after both threads have been joined, when no more can be
    // added.
    const auto dropped = static_cast<int>(capture.Texts().size());
    EXPECT_EQ(received + dropped, 2 * kPerSender);
}

}  // namespace
