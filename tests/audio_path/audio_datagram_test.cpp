// The audio socket's datagrams, byte for byte: what the writer builds and what the
// reader takes from received bytes, malformed ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_datagram.h"
#include "base/crc16.h"

namespace {

using Bytes = std::vector<BYTE>;

// One sub-frame as handed to the writer; the 4-byte head in front of the payload is not part of
// it.
struct SubFrameData {
    WORD packetId;
    Bytes payload;
};

struct WriteCase {
    const char* name;
    WORD clientId;
    std::vector<SubFrameData> subFrames;
    Bytes expected;  // the CRC field as 0: the test fills in the CRC it expects
};

// Computes the CRC over the whole datagram while bytes 2 and 3 are still 0, then stores it there
// low byte first. The input therefore needs a zeroed field and at least four bytes. A CRC of
// 0x1234 is stored as 0x34, 0x12.
Bytes WithCrc(Bytes bytes) {
    const WORD crc = Crc16(0, bytes.data(), static_cast<DWORD>(bytes.size()));
    bytes[2] = static_cast<BYTE>(crc);
    bytes[3] = static_cast<BYTE>(crc >> 8);
    return bytes;
}

// A header for client id 1, then sub-frames of the given payload sizes, IDs from 1, each
// payload filled with its ID.
Bytes Expected(const std::vector<int>& payloadSizes) {
    // The 8-byte header: the client id in bytes 0 and 1, low byte first, the CRC field in bytes 2
    // and 3, and four bytes of 0.
    Bytes bytes = {0x01, 0, 0, 0, 0, 0, 0, 0};
    WORD id = 1;
    for (int size : payloadSizes) {
        // The length field counts the 4-byte head as well as the payload, low byte first. A
        // payload of 1936 gives 1940, or 0x0794, written as 0x94, 0x07.
        bytes.push_back(static_cast<BYTE>((size + 4) & 0xFF));
        bytes.push_back(static_cast<BYTE>((size + 4) >> 8));
        bytes.push_back(static_cast<BYTE>(id));
        bytes.push_back(0);
        bytes.insert(bytes.end(), static_cast<size_t>(size), static_cast<BYTE>(id));
        ++id;
    }
    return bytes;
}

// The writer's input matching Expected() for the same sizes. Both must number the IDs from 1 and
// fill each payload with its ID, or the cases built from the pair no longer agree.
std::vector<SubFrameData> SubFrames(const std::vector<int>& payloadSizes) {
    std::vector<SubFrameData> subFrames;
    WORD id = 1;
    for (int size : payloadSizes) {
        subFrames.push_back({id, Bytes(static_cast<size_t>(size), static_cast<BYTE>(id))});
        ++id;
    }
    return subFrames;
}

class AudioDatagramWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Builds each payload in place: the bytes go to NextPayload() first, then CommitSubFrame() is told
// their count and ID. Finish() comes last, because the CRC covers everything committed before it.
TEST_P(AudioDatagramWriteTest, BuildsTheWireBytes) {
    const WriteCase& c = GetParam();
    BYTE buffer[kAudioDatagramMaxBytes];
    CAudioDatagramWriter writer(buffer, sizeof(buffer));
    writer.Begin(c.clientId);
    for (const SubFrameData& subFrame : c.subFrames) {
        // NextPayload() is a bare pointer into the buffer, so the room is checked before the copy;
        // a larger payload would run past the array.
        ASSERT_GE(writer.PayloadRoom(), static_cast<int>(subFrame.payload.size()));
        std::copy(subFrame.payload.begin(), subFrame.payload.end(), writer.NextPayload());
        ASSERT_TRUE(
            writer.CommitSubFrame(static_cast<int>(subFrame.payload.size()), subFrame.packetId));
    }
    const int length = writer.Finish();
    EXPECT_EQ(Bytes(buffer, buffer + length), WithCrc(c.expected));
    EXPECT_EQ(writer.SubFrameCount(), static_cast<int>(c.subFrames.size()));
}

// The cases pin the byte order, the ID 0xFFFF followed by 0, and the size limit. In the last one,
// 8 + 4 + 1932 makes 1944, which leaves exactly the four bytes that the head of an empty sub-frame
// takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioDatagramWriteTest,
    ::testing::Values(
        WriteCase{"OneSubFrame",
                  0x1234,
                  {{1, {0xAA, 0xBB}}},
                  {0x34, 0x12, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x01, 0x00, 0xAA, 0xBB}},
        WriteCase{
            "EmptyPayloadKeepsItsId",
            7,
            {{0xFFFF, {}}, {0x0000, {0x01}}},
            {0x07, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x01}},
        WriteCase{"IdsAcrossTheWrap",
                  0xBEEF,
                  {{0xFFFF, {0x10}}, {0x0000, {0x20}}, {0x0001, {0x30}}},
                  {0xEF, 0xBE, 0,    0,    0,    0,    0,    0,    0x05, 0x00, 0xFF, 0xFF,
                   0x10, 0x05, 0x00, 0x00, 0x00, 0x20, 0x05, 0x00, 0x01, 0x00, 0x30}},
        // Frames that end on the datagram's last byte, 1,948.
        WriteCase{"OneFrameFillsTheLargestDatagram", 1, SubFrames({1936}), Expected({1936})},
        WriteCase{"EmptyFrameInTheLastFourBytes", 1, SubFrames({1932, 0}), Expected({1932, 0})}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Each sub-frame takes 4 + 40 = 44 bytes, so the total is 8 + 3 * 44 = 140. Payload contents are
// not compared here, just lengths and IDs.
TEST(AudioDatagramWriter, ThreeFramesOfFortyBytesMake140) {
    BYTE buffer[kAudioDatagramMaxBytes];
    CAudioDatagramWriter writer(buffer, sizeof(buffer));
    writer.Begin(1);
    for (WORD id = 1; id <= 3; ++id) {
        ASSERT_TRUE(writer.CommitSubFrame(40, id));
    }
    ASSERT_EQ(writer.Finish(), 140);
    CAudioSubFrameReader reader(buffer, 140);
    AudioSubFrame subFrame{};
    for (WORD id = 1; id <= 3; ++id) {
        ASSERT_TRUE(reader.Next(subFrame));
        // The heads start at bytes 8, 52 and 96; the low byte of the length there is 44, head
        // included.
        EXPECT_EQ(buffer[8 + (id - 1) * 44], 44);
        EXPECT_EQ(subFrame.packetId, id);
        EXPECT_EQ(subFrame.payloadBytes, 40);
    }
    EXPECT_FALSE(reader.Next(subFrame));
}

TEST(AudioDatagramWriter, RefusesAPayloadBeyondTheLargestDatagram) {
    BYTE buffer[kAudioDatagramMaxBytes];
    CAudioDatagramWriter writer(buffer, sizeof(buffer));
    writer.Begin(1);
    // The 12 bytes are the 8-byte header and the head of the next sub-frame, which leaves 1936 of
    // 1948 for its payload.
    EXPECT_EQ(writer.PayloadRoom(), kAudioDatagramMaxBytes - 12);
    // One byte too many is refused, and the refusal must leave the writer as it was: the largest
    // fitting payload is still accepted next.
    EXPECT_FALSE(writer.CommitSubFrame(kAudioDatagramMaxBytes - 11, 1));
    ASSERT_TRUE(writer.CommitSubFrame(kAudioDatagramMaxBytes - 12, 1));
    EXPECT_EQ(writer.Length(), kAudioDatagramMaxBytes);
    EXPECT_EQ(writer.PayloadRoom(), 0);
    // Even an empty payload needs four bytes for its head. PayloadRoom() returning 0 thus does not
    // by itself mean that an empty sub-frame fits.
    EXPECT_FALSE(writer.CommitSubFrame(0, 2));
}

TEST(AudioDatagram, StopAndKeepAliveBytes) {
    // Preset to 0xFF so that the 0x00 of the keep-alive is seen to be written. The stop message
    // carries its 16-bit value low byte first.
    BYTE out[2] = {0xFF, 0xFF};
    ASSERT_EQ(WriteAudioStop(out, 0xA1B2), 2);
    EXPECT_EQ(out[0], 0xB2);
    EXPECT_EQ(out[1], 0xA1);
    ASSERT_EQ(WriteKeepAlive(out), 1);
    EXPECT_EQ(out[0], 0x00);
}

// The classifier is given no bytes, just a length. The lengths 3 to 7 lie between the stop message
// and the 8-byte header; both ends of that range are tested as ignored.
TEST(AudioDatagram, KindIsTheLengthAlone) {
    const struct {
        int length;
        AudioDatagramKind kind;
    } cases[] = {{0, AudioDatagramKind::kIgnored},   {1, AudioDatagramKind::kKeepAlive},
                 {2, AudioDatagramKind::kAudioStop}, {3, AudioDatagramKind::kIgnored},
                 {7, AudioDatagramKind::kIgnored},   {8, AudioDatagramKind::kAudio},
                 {1948, AudioDatagramKind::kAudio}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyAudioDatagram(c.length), c.kind) << c.length;
    }
}

// Received bytes: what the CRC check and the sub-frame walk make of them.
struct ReadCase {
    const char* name;
    Bytes bytes;
    bool fillCrc;  // store the correct CRC before reading
    int flipByte;  // -1: none; else this byte is changed after the CRC is stored
    bool crcValid;
    std::vector<std::pair<WORD, Bytes>> subFrames;  // packet id, payload
};

class AudioDatagramReadTest : public ::testing::TestWithParam<ReadCase> {};

// The CRC check and the sub-frame walk are tested independently. The reader still yields
// sub-frames from a datagram that failed the check, so a caller has to look at the check's result
// itself.
TEST_P(AudioDatagramReadTest, TakesTheSubFramesThatStand) {
    const ReadCase& c = GetParam();
    Bytes bytes = c.fillCrc ? WithCrc(c.bytes) : c.bytes;
    if (c.flipByte >= 0) {
        bytes[static_cast<size_t>(c.flipByte)] ^= 0x01;
    }
    // Kept for comparison, as the check gets a pointer to the live bytes and the CRC is defined
    // over a zeroed field; zeroing it in place would show up here.
    const Bytes received = bytes;
    const AudioCrcCheck check = CheckAudioDatagramCrc(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(check.valid, c.crcValid);
    EXPECT_EQ(bytes, received) << "the check must not change the datagram";
    std::vector<std::pair<WORD, Bytes>> taken;
    CAudioSubFrameReader reader(bytes.data(), static_cast<int>(bytes.size()));
    AudioSubFrame subFrame{};
    while (reader.Next(subFrame)) {
        taken.emplace_back(subFrame.packetId,
                           Bytes(subFrame.payload, subFrame.payload + subFrame.payloadBytes));
    }
    EXPECT_EQ(taken, c.subFrames);
}

// A bad length ends the walk but keeps what was read before it. With a length of 3 at byte 13, the
// well-formed sub-frame at byte 17 is not reached. With a length of 6 at byte 13, the sub-frame
// would end at 19 in a datagram of 18 bytes. Flipping byte 13 turns 0xBB into 0xBA, which fails
// the check yet is still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioDatagramReadTest,
    ::testing::Values(
        ReadCase{"Checked",
                 {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x09, 0x00, 0xAA, 0xBB},
                 true,
                 -1,
                 true,
                 {{9, {0xAA, 0xBB}}}},
        ReadCase{"FlippedPayloadByteFailsTheCheck",
                 {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x09, 0x00, 0xAA, 0xBB},
                 true,
                 13,
                 false,
                 {{9, {0xAA, 0xBA}}}},
        ReadCase{"UncheckedWhenTheFieldIsZero",
                 {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x09, 0x00, 0xAA, 0xBA},
                 false,
                 -1,
                 true,
                 {{9, {0xAA, 0xBA}}}},
        ReadCase{"LengthBelowFourEndsTheReading",
                 {0,    0,    0,    0,    0,    0,    0,    0,    0x05, 0x00, 0x01,
                  0x00, 0x11, 0x03, 0x00, 0x02, 0x00, 0x05, 0x00, 0x03, 0x00, 0x33},
                 false,
                 -1,
                 true,
                 {{1, {0x11}}}},
        ReadCase{
            "LengthPastTheEndEndsTheReading",
            {0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x01, 0x00, 0x11, 0x06, 0x00, 0x02, 0x00, 0x22},
            false,
            -1,
            true,
            {{1, {0x11}}}},
        ReadCase{"TrailingBytesShorterThanAHead",
                 {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x05, 0x00, 0x04, 0x00},
                 false,
                 -1,
                 true,
                 {{5, {}}}},
        ReadCase{"HeaderAloneHoldsNothing", {0, 0, 0, 0, 0, 0, 0, 0}, false, -1, true, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(AudioDatagram, ComputedCrcOfZeroTravelsUnchecked) {
    // Search a payload whose CRC comes out 0: the writer stores 0 and the reader then
    // accepts the datagram without a check, even with a byte changed afterwards.
    BYTE buffer[16];
    // Sixteen bytes are enough: header, head and a two-byte payload make 14.
    CAudioDatagramWriter writer(buffer, sizeof(buffer));
    bool found = false;
    // Tries the two-byte payloads in turn, restarting the datagram with Begin() each time, and
    // stops at the first match so that the buffer still holds it afterwards.
    for (int value = 0; value < 65536 && !found; ++value) {
        writer.Begin(1);
        writer.NextPayload()[0] = static_cast<BYTE>(value);
        writer.NextPayload()[1] = static_cast<BYTE>(value >> 8);
        writer.CommitSubFrame(2, 1);
        writer.Finish();
        found = buffer[2] == 0 && buffer[3] == 0;
    }
    ASSERT_TRUE(found);
    // Byte 12 is the first payload byte, after the header and one head. Changing it leaves the
    // zero CRC field and the sub-frame length intact.
    buffer[12] ^= 0xFF;
    EXPECT_TRUE(CheckAudioDatagramCrc(buffer, writer.Length()).valid);
}

TEST(AudioDatagram, MismatchReportsBothValues) {
    Bytes bytes = WithCrc({0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x01, 0x00, 0x42});
    // Saved before the payload changes, reading the field low byte first as WithCrc() stored it.
    const WORD stored = static_cast<WORD>(bytes[2] | (bytes[3] << 8));
    bytes[12] = 0x43;
    const AudioCrcCheck check = CheckAudioDatagramCrc(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(check.valid);
    EXPECT_EQ(check.receivedCrc, stored);
    // The expected value is computed with the field zeroed, over the changed payload. This comes
    // after the check, which needed the stored CRC in place to report it.
    bytes[2] = bytes[3] = 0;
    EXPECT_EQ(check.computedCrc, Crc16(0, bytes.data(), static_cast<DWORD>(bytes.size())));
}

}  // namespace
