// Malformed and hostile datagrams: the receive thread reads nothing outside what
// arrived and keeps going (run under ASan and UBSan).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/audio_path/rx_test_support.h"

namespace nubrix::test::rx {
namespace {

// A header, then raw sub-frame bytes as given; CRC 0 so that nothing but the lengths
// decides.
std::string Raw(const std::string& body) {
    // The eight zero bytes are the datagram header, so the largest body used here, 1940 bytes,
    // makes a datagram of 1948.
    return std::string(8, '\0') + body;
}

// Builds a four-byte sub-frame head, length first and then ID, both little-endian. The length
// counts the head too, so Head(44, 1) matches 40 payload bytes. It is not checked against what
// follows, which lets a case state a false one.
std::string Head(int length, WORD id) {
    std::string head(4, '\0');
    StoreLe16(reinterpret_cast<std::uint8_t*>(head.data()), static_cast<std::uint16_t>(length));
    StoreLe16(reinterpret_cast<std::uint8_t*>(head.data()) + 2, id);
    return head;
}

std::string ManyEmptySubFrames() {
    std::string body;
    // 485 heads of 4 bytes fill the 1940 bytes exactly. Each has no payload, yet each counts as
    // received.
    for (WORD id = 1; id <= 485; ++id) {
        body += Head(4, id);
    }
    return Raw(body);
}

struct HostileCase {
    const char* name;
    std::string datagram;
    DWORD received;
};

class HostileDatagramTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDatagramTest, TakesOnlyWhatLiesWithinTheDatagram) {
    RxHarness harness;
    harness.Send(GetParam().datagram);
    // The receive thread updates the counters, so they are read only after the flush has
    // succeeded.
    ASSERT_TRUE(harness.Flush());
    EXPECT_EQ(GetParam().received, harness.Received());
    EXPECT_EQ(0u, harness.Lost());
    EXPECT_TRUE(harness.Filter().IsReceiving());
}

// The lengths sit on both sides of each limit. With 44 bytes present, 45 is refused and 44 taken;
// 3 is less than the head itself. A malformed second sub-frame does not undo the first, so those
// cases expect 1. In the held case ID 3 arrives while 2 is missing, so it would have to wait in a
// slot.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileDatagramTest,
    ::testing::Values(
        HostileCase{"LengthZero", Raw(Head(0, 1) + std::string(40, 'a')), 0},
        HostileCase{"LengthBelowHead", Raw(Head(3, 1) + std::string(40, 'a')), 0},
        HostileCase{"LengthOnePastTheEnd", Raw(Head(45, 1) + std::string(40, 'a')), 0},
        HostileCase{"LengthMax", Raw(Head(0xFFFF, 1) + std::string(40, 'a')), 0},
        HostileCase{"TruncatedHead", Raw(std::string("\x08\x00\x01", 3)), 0},
        HostileCase{"ValidThenMalformed", Raw(Head(44, 1) + std::string(40, 'a') + Head(2, 2)), 1},
        HostileCase{"ValidThenTruncated", Raw(Head(44, 1) + std::string(40, 'a') + Head(900, 2)),
                    1},
        HostileCase{"ExactlyFull", Raw(Head(1940, 1) + std::string(1936, 'a')), 1},
        HostileCase{"ManyEmptySubFrames", ManyEmptySubFrames(), 485},
        // Too large for a resequencer slot: refused there, never copied.
        HostileCase{"HeldSubFrameTooLarge",
                    Raw(Head(8, 1) + std::string(4, 'a') + Head(1504, 3) + std::string(1500, 'b')),
                    1},
        HostileCase{"EmptyPayloadKeepsItsId", Raw(Head(4, 1) + Head(8, 2) + std::string(4, 'a')),
                    2}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

struct CodecCase {
    const char* name;
    int codec;
};

class RandomDatagramTest : public ::testing::TestWithParam<CodecCase> {};

// Random lengths, random sub-frame heads around the expected IDs, random CRCs; a fixed
// seed, so a failure repeats.
TEST_P(RandomDatagramTest, SurvivesAndStillDecodes) {
    RxConfig config;
    config.codec = GetParam().codec;
    RxHarness harness(config);
    std::mt19937 random(20261219);
    // Gives 0 to n - 1; n must be above 0.
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    WORD nearId = 1;
    for (int i = 0; i < 1500; ++i) {
        std::string datagram;
        // Half of the datagrams take the default branch, a quarter each of the other two.
        switch (below(4)) {
            case 0: {  // anything at all
                // Lengths run from 0 to 1948, the longest that fits.
                datagram.resize(static_cast<std::size_t>(below(1949)));
                for (char& c : datagram) {
                    c = static_cast<char>(random());
                }
                break;
            }
            case 1:  // too large for the receive buffer
                datagram.assign(static_cast<std::size_t>(1949 + below(200)), 'z');
                break;
            default: {  // sub-frames with plausible and wild heads
                datagram.assign(8, '\0');
                const int count = 1 + below(6);
                for (int s = 0; s < count; ++s) {
                    const int payload = below(8) == 0 ? below(2000) : below(120);
                    int length = payload + 4;
                    if (below(6) == 0) {
                        // About one length in six is false: 0xFFFF, or a value from 0 to 7 past
                        // the true one. For a payload of 100 the true length is 104 and the false
                        // one lies between 0 and 111.
                        length = below(8) == 0 ? 0xFFFF : below(length + 8);
                    }
                    // The step is -3 to +8, which mixes late, repeated and skipped IDs; the cast
                    // wraps at 65536.
                    nearId = static_cast<WORD>(nearId + below(12) - 3);
                    datagram += Head(length, nearId);
                    std::string bytes(static_cast<std::size_t>(payload), '\0');
                    for (char& c : bytes) {
                        c = static_cast<char>(random());
                    }
                    datagram += bytes;
                }
                // The cut can fall anywhere, even inside the header or a head.
                if (below(3) == 0) {
                    datagram.resize(
                        static_cast<std::size_t>(below(static_cast<int>(datagram.size()) + 1)));
                }
                if (datagram.size() > 1948) {
                    datagram.resize(1948);
                }
                // The CRC is taken after the last resize and while its own field, bytes 2 and 3,
                // is still zero. The size check is needed because the cut may have removed part of
                // the header. A quarter of these get a random CRC instead.
                if (datagram.size() >= 8 && below(2) == 0) {
                    auto* data = reinterpret_cast<std::uint8_t*>(datagram.data());
                    const WORD crc = Crc16(0, data, static_cast<DWORD>(datagram.size()));
                    StoreLe16(data + 2, below(4) == 0 ? static_cast<WORD>(random()) : crc);
                }
                break;
            }
        }
        // Random lengths and cuts can both leave nothing, so one byte is sent instead.
        if (datagram.empty()) {
            datagram.assign(1, '\0');
        }
        harness.Send(datagram);
        // Eight datagrams of at most 2148 bytes are 17184 bytes between flushes.
        if (i % 8 == 7) {  // within the socket's 64 KB receive buffer
            ASSERT_TRUE(harness.Flush()) << i;
        }
    }
    ASSERT_TRUE(harness.Flush());
    ASSERT_TRUE(harness.Filter().IsReceiving());

    // Two far jumps, each followed by the next ID: at least one of them restarts the
    // sequencing, and its follower is then taken in order.
    const DWORD before = harness.Received();
    // The casts wrap: from 50000, the first base is 4464.
    for (WORD base : {static_cast<WORD>(nearId + 20000), static_cast<WORD>(nearId + 40000)}) {
        harness.Send(ToneDatagram({base}));
        harness.Send(ToneDatagram({static_cast<WORD>(base + 1)}));
    }
    ASSERT_TRUE(harness.Flush());
    // The difference is used because the random part has already counted an unknown number of
    // frames.
    EXPECT_GE(harness.Received() - before, 2u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RandomDatagramTest,
                         ::testing::Values(CodecCase{"Pcm", 0}, CodecCase{"Opus", 10},
                                           CodecCase{"G722", 2}, CodecCase{"G7221", 8}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nubrix::test::rx
