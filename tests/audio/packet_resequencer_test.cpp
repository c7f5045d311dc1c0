/*
 * Checks the store for audio sub-frames that arrive out of order: what it accepts, which packet ID
 * a take returns and how many it still holds. SubFrame builds the wire bytes handed to Store, and
 * IdOf reads the ID back through the pointer a take returns, so the checks see stored bytes and
 * not just the count. A scenario table covers the choice of ID, including the wrap after 65535.
 * Single tests cover slot order, the ten-slot and 1,405-byte limits, and Clear.
 */
#include "audio/codec/packet_resequencer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/debug_output_capture.h"

namespace {

// A sub-frame in its wire layout; the payload's first byte tells stored copies apart.
std::vector<BYTE> SubFrame(WORD packetId, BYTE tag = 0, int payloadBytes = 4) {
    const int length = payloadBytes + 4;
    // The tag fills the whole buffer first and the header then overwrites the first four bytes.
    // Both header fields are low byte first, and the length includes the header: a 1,401-byte
    // payload gives 1405, stored as 0x7D 0x05.
    std::vector<BYTE> bytes(static_cast<size_t>(length), tag);
    bytes[0] = static_cast<BYTE>(length & 0xFF);
    bytes[1] = static_cast<BYTE>(length >> 8);
    bytes[2] = static_cast<BYTE>(packetId & 0xFF);
    bytes[3] = static_cast<BYTE>(packetId >> 8);
    return bytes;
}

int IdOf(const BYTE* subFrame) {
    return subFrame == nullptr ? -1 : subFrame[2] | (subFrame[3] << 8);
}

// One scenario: packet IDs stored in order, then takes with the IDs they must return
// (-1: nothing).
struct Take {
    bool nearest;
    WORD id;
    int expected;
};
struct Scenario {
    const char* name;
    std::vector<WORD> stored;
    std::vector<Take> takes;
};

class ResequencerScenarioTest : public testing::TestWithParam<Scenario> {};

TEST_P(ResequencerScenarioTest, TakesInOrder) {
    const Scenario& s = GetParam();
    CPacketResequencer store;
    for (WORD id : s.stored) {
        // The temporary vector dies at the end of this statement, so the later checks hold only if
        // the store keeps its own copy of the bytes.
        store.Store(SubFrame(id).data());
    }
    int held = static_cast<int>(s.stored.size());
    EXPECT_EQ(store.GetCount(), held);
    for (const Take& take : s.takes) {
        const BYTE* got = take.nearest ? store.TakeNearest(take.id) : store.TakeById(take.id);
        EXPECT_EQ(IdOf(got), take.expected) << (take.nearest ? "nearest " : "by id ") << take.id;
        // A take that finds nothing must leave the count as it was.
        if (take.expected >= 0) {
            --held;
        }
        EXPECT_EQ(store.GetCount(), held);
    }
}

// The nearest take goes by forward distance, held ID minus asked-for ID modulo 65536, and the
// smallest wins. In Wrap, asking for 65534 puts 65535 at distance 1 and 2 at distance 4, so 65535
// comes out first.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ResequencerScenarioTest,
    testing::Values(
        Scenario{"InOrder", {1, 2, 3}, {{true, 1, 1}, {true, 2, 2}, {true, 3, 3}, {true, 4, -1}}},
        Scenario{"Reordered", {7, 5, 9}, {{true, 5, 5}, {true, 5, 7}, {true, 5, 9}}},
        Scenario{"ById", {7, 5, 9}, {{false, 9, 9}, {false, 8, -1}, {false, 7, 7}}},
        // Behind the asked-for ID by one: distance 65535, never chosen.
        Scenario{"JustBehind", {3}, {{true, 4, -1}, {false, 3, 3}}},
        // A gap: the next held ID ahead is taken however far.
        Scenario{"Gap", {40, 12}, {{true, 10, 12}, {true, 13, 40}}},
        Scenario{"Wrap", {2, 65535}, {{true, 65534, 65535}, {true, 65534, 2}}},
        Scenario{"WrapFromZero", {0, 65535}, {{true, 65535, 65535}, {true, 65535, 0}}},
        Scenario{"Empty", {}, {{true, 1, -1}, {false, 1, -1}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(PacketResequencerTest, DuplicatesComeFromTheLowerSlotFirst) {
    CPacketResequencer store;
    store.Store(SubFrame(8, 0xA1).data());
    store.Store(SubFrame(8, 0xB2).data());
    EXPECT_EQ(store.TakeById(8)[4], 0xA1);
    EXPECT_EQ(store.TakeById(8)[4], 0xB2);
    // Both slots are free again here, so this pair lands in the same order as the first.
    store.Store(SubFrame(8, 0xA1).data());
    store.Store(SubFrame(8, 0xB2).data());
    EXPECT_EQ(store.TakeNearest(8)[4], 0xA1);
    EXPECT_EQ(store.TakeNearest(8)[4], 0xB2);
}

// A freed slot is the first one filled again.
TEST(PacketResequencerTest, StoreFillsTheLowestFreeSlot) {
    CPacketResequencer store;
    store.Store(SubFrame(1, 0x01).data());
    store.Store(SubFrame(2, 0x02).data());
    store.Store(SubFrame(3, 0x03).data());
    const BYTE* taken = store.TakeById(2);
    ASSERT_NE(taken, nullptr);
    store.Store(SubFrame(2, 0x22).data());
    // Slot 1 again: the earlier pointer now shows the new sub-frame.
    EXPECT_EQ(taken[4], 0x22);
    EXPECT_EQ(store.TakeNearest(2)[4], 0x22);
}

TEST(PacketResequencerTest, FullStoreIsTracedAndUnchanged) {
    CPacketResequencer store;
    for (WORD id = 100; id < 110; ++id) {
        store.Store(SubFrame(id).data());
    }
    // Opened after the ten accepted stores, so that just the refused one is examined.
    nubrix::test::DebugOutputCapture capture;
    store.Store(SubFrame(500).data());
    EXPECT_EQ(store.GetCount(), 10);
    EXPECT_TRUE(capture.Contains("ERROR: Unable to save out of sequence packet!!!"));
    int positions = 0;
    for (const std::string& text : capture.Texts()) {
        positions += text.find("Postion: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(positions, 10);
    // IDs 100 to 109 went into slots 0 to 9 in order, which puts 109 at position 9.
    EXPECT_TRUE(capture.Contains("Postion: 9:, Packet ID: 109"));
    EXPECT_EQ(store.TakeById(500), nullptr);
}

TEST(PacketResequencerTest, SubFrameSizeLimit) {
    CPacketResequencer store;
    {
        nubrix::test::DebugOutputCapture capture;
        store.Store(SubFrame(1, 0, 1402).data());  // 1,406 bytes
        EXPECT_EQ(store.GetCount(), 0);
        EXPECT_TRUE(capture.Contains("ERROR: Source packet size too large!!!!"));
        EXPECT_TRUE(capture.Contains("ERROR: Unable to save out of sequence packet!!!"));
    }
    const auto largest = SubFrame(2, 0x5A, 1401);  // 1,405 bytes
    store.Store(largest.data());
    ASSERT_EQ(store.GetCount(), 1);
    const BYTE* taken = store.TakeById(2);
    ASSERT_NE(taken, nullptr);
    // Index 1404 is the last of the 1,405 bytes; finding the tag there shows that the copy ran to
    // the end.
    EXPECT_EQ(taken[1404], 0x5A);
}

// After a clear (the sender's audio stop) the store starts over.
TEST(PacketResequencerTest, ClearRestarts) {
    CPacketResequencer store;
    store.Clear();
    EXPECT_EQ(store.GetCount(), 0);
    for (WORD id = 0; id < 10; ++id) {
        store.Store(SubFrame(id).data());
    }
    store.Clear();
    EXPECT_EQ(store.GetCount(), 0);
    EXPECT_EQ(store.TakeNearest(0), nullptr);
    for (WORD id = 20; id < 30; ++id) {
        store.Store(SubFrame(id).data());
    }
    EXPECT_EQ(store.GetCount(), 10);
    // With 20 to 29 held, 20 is the nearest ahead of 0. An ID 0 left from before the clear would
    // win at distance 0.
    EXPECT_EQ(IdOf(store.TakeNearest(0)), 20);
}

}  // namespace
