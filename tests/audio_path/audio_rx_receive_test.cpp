// Datagrams from a UDP peer through the receive thread to the scripted endpoint: the
// packet counts and the tone the endpoint plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio_path/rx_test_support.h"

namespace nubrix::test::rx {
namespace {

// One datagram of the scenario: audio sub-frames, an audio stop, or raw bytes.
struct Step {
    std::vector<WORD> ids;
    Crc crc = Crc::kValid;
    std::string raw;  // sent as it is when not empty
};

Step Audio(std::vector<WORD> ids, Crc crc = Crc::kValid) {
    return Step{std::move(ids), crc, {}};
}
Step Raw(std::string bytes) {
    return Step{{}, Crc::kValid, std::move(bytes)};
}
Step AudioStop() {
    return Raw(std::string("\x07\x00", 2));
}

struct ReceiveCase {
    const char* name;
    std::vector<Step> steps;
    DWORD received;
    DWORD lost;
    std::vector<WORD> played;  // the IDs whose frames the endpoint plays, in order
};

std::string Oversized() {
    std::string bytes = ToneDatagram({3});
    bytes.resize(1949, '\0');
    return bytes;
}

std::string FlippedPayloadByte(Crc crc) {
    std::string bytes = ToneDatagram({2}, crc);
    bytes[0] = static_cast<char>(bytes[0] ^ 0x01);  // the client id, which nothing reads
    return bytes;
}

class ReceiveTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveTest, CountsAndPlaysTheToneInOrder) {
    const ReceiveCase& c = GetParam();
    RxHarness harness;
    for (const Step& step : c.steps) {
        harness.Send(step.raw.empty() ? ToneDatagram(step.ids, step.crc) : step.raw);
    }
    ASSERT_TRUE(harness.Flush());
    EXPECT_EQ(c.received, harness.Received());
    EXPECT_EQ(c.lost, harness.Lost());
    const std::vector<float> expected = StereoTone(c.played);
    const std::vector<float> played = harness.WaitForPlayed(expected.size());
    EXPECT_EQ(expected, played);
}

// Depth 6 throughout.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, ReceiveTest,
    ::testing::Values(
        ReceiveCase{
            "InOrder", {Audio({1}), Audio({2}), Audio({3}), Audio({4})}, 4, 0, {1, 2, 3, 4}},
        ReceiveCase{"TwoSubFramesPerDatagram", {Audio({1, 2}), Audio({3, 4})}, 4, 0, {1, 2, 3, 4}},
        // 4 waits in the resequencer until 5, out of order, drains it.
        ReceiveCase{"ReorderedWithinDepth",
                    {Audio({1}), Audio({2}), Audio({4}), Audio({3}), Audio({5})},
                    5,
                    0,
                    {1, 2, 3, 4, 5}},
        ReceiveCase{
            "ReorderedWithinOneDatagram", {Audio({1, 3, 2}), Audio({4})}, 4, 0, {1, 2, 3, 4}},
        // Gap 10 - 3 = 7 beyond the depth: counted lost, sequencing restarts at 10; the
        // late 5 was presumed lost.
        ReceiveCase{"GapBeyondDepth",
                    {Audio({1}), Audio({2}), Audio({10}), Audio({5}), Audio({11})},
                    4,
                    7,
                    {1, 2, 10, 11}},
        // Gap 9 - 3 = 6, the depth itself, with nothing held: 9 waits, nothing is lost,
        // and the out-of-order 10 drains it.
        ReceiveCase{"GapOfTheDepthIsWaitedOut",
                    {Audio({1}), Audio({2}), Audio({9}), Audio({3}), Audio({4}), Audio({5}),
                     Audio({6}), Audio({7}), Audio({8}), Audio({10})},
                    10,
                    0,
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // The held 3..8 resume once 9 shows the gap: only 2 stays lost.
        ReceiveCase{"GapBeyondDepthResumesHeldFrames",
                    {Audio({1}), Audio({3}), Audio({4}), Audio({5}), Audio({6}), Audio({7}),
                     Audio({8}), Audio({9})},
                    8,
                    1,
                    {1, 3, 4, 5, 6, 7, 8, 9}},
        ReceiveCase{"Duplicated",
                    {Audio({1}), Audio({2}), Audio({2}), Audio({3}), Audio({1})},
                    3,
                    0,
                    {1, 2, 3}},
        // A bad CRC drops the whole datagram; no loss is counted until the gap shows.
        ReceiveCase{"BadCrc", {Audio({1}), Audio({2, 3}, Crc::kBad), Audio({4})}, 1, 0, {1}},
        // 9 shows the gap: sequencing restarts at the held 3, 4 follows, 9 stays held.
        ReceiveCase{"BadCrcThenGapBeyondDepth",
                    {Audio({1}), Audio({2}, Crc::kBad), Audio({3}), Audio({4}), Audio({9})},
                    3,
                    6,
                    {1, 3, 4}},
        ReceiveCase{
            "FlippedByteWithCrc", {Audio({1}), Raw(FlippedPayloadByte(Crc::kValid))}, 1, 0, {1}},
        ReceiveCase{
            "CrcZeroIsNotChecked",
            {Audio({1}, Crc::kZero), Raw(FlippedPayloadByte(Crc::kZero)), Audio({3}, Crc::kZero)},
            3,
            0,
            {1, 2, 3}},
        ReceiveCase{"OversizedIsLost",
                    {Audio({1}), Audio({2}), Raw(Oversized()), Audio({3})},
                    3,
                    0,
                    {1, 2, 3}},
        ReceiveCase{"KeepAliveAndShortDatagramsIgnored",
                    {Audio({1}), Raw(std::string(1, '\0')), Raw("abcdefg"),
                     Raw(std::string(8, '\0')), Audio({2})},
                    2,
                    0,
                    {1, 2}},
        // The stop drains the ring; the expected ID runs on, so 3 is in order.
        ReceiveCase{"AudioStops",
                    {Audio({1}), Audio({2}), AudioStop(), AudioStop(), Audio({3}), Audio({4})},
                    4,
                    0,
                    {1, 2, 3, 4}},
        // A stop empties the resequencer: the held 4 is gone; 12 then shows the gap and
        // sequencing restarts at the held 5.
        ReceiveCase{
            "AudioStopClearsHeldFrames",
            {Audio({1}), Audio({2}), Audio({4}), AudioStop(), Audio({3}), Audio({5}), Audio({12})},
            4,
            8,
            {1, 2, 3, 5}},
        // The sender's stream ran on before this start: its first ID sets the expected
        // one, and the later gap (605 - 598) still counts.
        ReceiveCase{"StartWithinARunningStream",
                    {Audio({596}), Audio({597}), Audio({605})},
                    3,
                    7,
                    {596, 597, 605}},
        // 65535 is followed by 0 in order; the jumps restart the sequencing each time.
        ReceiveCase{
            "PacketIdWraps",
            {Audio({1}), Audio({30000}), Audio({60000}), Audio({65535}), Audio({0}), Audio({1})},
            6,
            29998 + 29999 + 5534,
            {1, 30000, 60000, 65535, 0, 1}}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// A filter started while the server's stream is at ID 596 counts nothing lost for the
// IDs before it, and traces no gap.
TEST(ReceiveFilter, FirstSubFrameAfterTheStartSetsTheExpectedId) {
    RxHarness harness;
    harness.Send(ToneDatagram({596}));
    harness.Send(ToneDatagram({597}));
    ASSERT_TRUE(WaitBriefly([&] { return harness.Received() == 2; }));
    EXPECT_EQ(0u, harness.Lost());
    EXPECT_FALSE(harness.Capture().Contains("assumed lost"));
    EXPECT_FALSE(harness.Capture().Contains("Received packet ID"));
    harness.Send(ToneDatagram({605}));
    ASSERT_TRUE(WaitBriefly([&] { return harness.Received() == 3; }));
    EXPECT_EQ(7u, harness.Lost());
    EXPECT_TRUE(harness.Capture().Contains("ERROR: Packet(s) assumed lost at packet ID 598!"));
}

TEST(ReceiveFilter, NothingPlaysBeforeRun) {
    RxConfig config;
    config.run = false;
    RxHarness harness(config);
    harness.Send(ToneDatagram({1}));
    harness.Send(ToneDatagram({2}));
    ASSERT_TRUE(harness.Flush());
    EXPECT_EQ(2u, harness.Received());
    CRingBuffer* ring = nullptr;
    harness.Filter().GetRingBuffer(&ring);
    EXPECT_EQ(0, ring->GetCount());
    EXPECT_TRUE(harness.Played().empty());
    DWORD before = 0;
    DWORD decoded = 0;
    DWORD after = 0;
    harness.Filter().GetStatistics(&before, &decoded, &after);
    EXPECT_EQ(2u * kFrameSamples * 2, before);
    EXPECT_EQ(2u * kFrameSamples * 2, decoded);
    EXPECT_EQ(2u * kFrameSamples * 2, after);
}

struct ChannelCase {
    int channelFormat;
    int endpointChannels;
    std::vector<float> frame;  // for a sample of value 0.5
};

class ChannelFormatTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelFormatTest, WritesTheSampleIntoItsChannels) {
    RxConfig config;
    config.channelFormat = GetParam().channelFormat;
    RxHarness harness(config, true, GetParam().endpointChannels);
    harness.Send(AudioDatagram({{1, PcmPayload(std::vector<short>(kFrameSamples, 16384))}}));
    ASSERT_TRUE(harness.Flush());
    const std::size_t width = GetParam().frame.size();
    const std::vector<float> played = harness.WaitForPlayed(kFrameSamples * width);
    ASSERT_EQ(kFrameSamples * width, played.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(GetParam().frame[i % width], played[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ChannelFormatTest,
                         ::testing::Values(ChannelCase{0, 2, {0.5f, 0.5f}},
                                           ChannelCase{1, 2, {0.5f, 0.0f}},
                                           ChannelCase{2, 2, {0.0f, 0.5f}},
                                           ChannelCase{3, 2, {0.5f, 0.5f}},
                                           ChannelCase{2, 1, {0.5f}}));

TEST(ReceiveFilter, StreamVolumeFollowsTheOutputLevel) {
    RxHarness harness;
    // -3150 of the range (5000, 0) on -65.25..0 dB: fraction 0.37, table entry 0.04.
    harness.Filter().SetAudioOutputVolume(-3150);
    harness.Send(ToneDatagram({1}));
    ASSERT_TRUE(harness.Flush());
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<float> volumes = harness.Backend().ChannelVolumes("speakers");
            return volumes.size() == 2 && volumes[0] == 0.04f && volumes[1] == 0.04f;
        },
        kRxWaitLimit));
    EXPECT_NEAR(0.37f, harness.Filter().GetOutputVolume(), 1e-6f);
}

// The output device is neither an endpoint nor ASIO and the native format is 8-bit:
// the ring holds 8-bit samples at 8000 Hz for the telephone channel, and the thread
// neither reads nor plays it.
TEST(ReceiveFilter, TelephoneOutputLeavesEightBitSamplesInTheRing) {
    RxConfig config;
    config.outputName = "Dialogic Telephone Interface";
    config.nativeBytesPerSample = 1;
    config.nativeRate = 8000;
    config.encodedRate = 8000;
    RxHarness harness(config);
    EXPECT_TRUE(harness.Filter().IsTelephoneOutput());
    EXPECT_EQ(8000, harness.Filter().GetDeviceRate());
    harness.Send(AudioDatagram({{1, PcmPayload(std::vector<short>(160, 0))}}));
    harness.Send(AudioDatagram({{2, PcmPayload(std::vector<short>(160, 0x4000))}}));
    ASSERT_TRUE(harness.Flush());
    ASSERT_TRUE(harness.Flush());
    CRingBuffer* ring = nullptr;
    harness.Filter().GetRingBuffer(&ring);
    ASSERT_EQ(320, ring->GetCount());
    EXPECT_FALSE(ring->IsStarved());  // 20 ms of 8-bit 8000 Hz audio primed it
    BYTE bytes[320] = {};
    int length = sizeof bytes;
    ring->Read(bytes, &length);
    ASSERT_EQ(320, length);
    // 8-bit unsigned as the codec's converter makes it: (s + 32768) / 257.
    EXPECT_EQ(32768 / 257, bytes[0]);
    EXPECT_EQ(32768 / 257, bytes[159]);
    EXPECT_EQ((0x4000 + 32768) / 257, bytes[160]);
    EXPECT_EQ((0x4000 + 32768) / 257, bytes[319]);
    EXPECT_TRUE(harness.Played().empty());
}

// The ring is read only once it holds the jitter buffer: 60 ms of 8-bit 8000 Hz audio
// are 480 bytes, three frames.
TEST(ReceiveFilter, RingIsReleasedWhenItHoldsTheJitterBuffer) {
    RxConfig config;
    config.outputName = "Dialogic Telephone Interface";
    config.nativeBytesPerSample = 1;
    config.nativeRate = 8000;
    config.encodedRate = 8000;
    config.jitterMs = 60;
    RxHarness harness(config);
    CRingBuffer* ring = nullptr;
    harness.Filter().GetRingBuffer(&ring);
    for (WORD id = 1; id <= 2; ++id) {
        harness.Send(AudioDatagram({{id, PcmPayload(std::vector<short>(160))}}));
    }
    ASSERT_TRUE(harness.Flush());
    EXPECT_EQ(320, ring->GetCount());
    EXPECT_TRUE(ring->IsStarved());
    harness.Send(AudioDatagram({{3, PcmPayload(std::vector<short>(160))}}));
    ASSERT_TRUE(harness.Flush());
    EXPECT_EQ(480, ring->GetCount());
    EXPECT_FALSE(ring->IsStarved());
}

}  // namespace
}  // namespace nubrix::test::rx
