/*
 * Checks the byte layouts of the link messages without any connection. Payloads assembled with
 * PayloadBuilder go through the readers, and the fields of the filled structs are compared. In the
 * other direction, the arrays returned by the writers are compared byte for byte with a built
 * payload. The cases concentrate on the edges: payloads that are too short, text without a
 * terminator, text that is too long, and counts larger than the data that came.
 */
#include "link/server_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/server/wire.h"

namespace nubrix::test {
namespace {

// The pointer leads into the string itself, so the string must outlive its use. That is why the
// tests keep payloads in named variables.
const BYTE* Data(const std::string& bytes) {
    return reinterpret_cast<const BYTE*>(bytes.data());
}

int Length(const std::string& bytes) {
    return static_cast<int>(bytes.size());
}

// The length comes from the array type and not from a terminator, so zero bytes inside or at the
// end of a message take part in the comparison.
template <std::size_t N>
std::string AsString(const std::array<BYTE, N>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), N);
}

// Every fixed-layout reader refuses a payload one byte short of its layout and reads
// nothing, so a short message can never be read past its end.
TEST(ServerMessagesTest, ReadersRefusePayloadsShorterThanTheirLayout) {
    // The size is the smallest full layout in bytes, and read wraps one reader with its own
    // message struct so that all of them fit one loop.
    struct Case {
        const char* name;
        int size;
        std::function<bool(const BYTE*, int)> read;
    };
    const Case cases[] = {
        {"ApplicationId", 8,
         [](const BYTE* p, int n) {
             ApplicationIdMessage m;
             return ReadApplicationId(p, n, &m);
         }},
        {"CompatibilityResponse", 10,
         [](const BYTE* p, int n) {
             CompatibilityResponseMessage m;
             return ReadCompatibilityResponse(p, n, &m);
         }},
        {"InfoResponse", 11,
         [](const BYTE* p, int n) {
             InfoResponseMessage m;
             return ReadInfoResponse(p, n, &m);
         }},
        {"ComponentInfoResponse", 209,
         [](const BYTE* p, int n) {
             ComponentInfoResponseMessage m;
             return ReadComponentInfoResponse(p, n, &m);
         }},
        {"BlockResponse", 4,
         [](const BYTE* p, int n) {
             BlockResponseMessage m;
             return ReadBlockResponse(p, n, &m);
         }},
        {"LoginResponse", 92,
         [](const BYTE* p, int n) {
             LoginResponseMessage m;
             return ReadLoginResponse(p, n, &m);
         }},
        {"AudioStatistics", 8,
         [](const BYTE* p, int n) {
             AudioStatisticsMessage m;
             return ReadAudioStatistics(p, n, &m);
         }},
        {"LoginRejected", 1,
         [](const BYTE* p, int n) {
             BYTE r;
             return ReadLoginRejected(p, n, &r);
         }},
        {"DialSequence", 2,
         [](const BYTE* p, int n) {
             DialSequenceMessage m;
             return ReadDialSequence(p, n, &m);
         }},
        {"Credentials", 86,
         [](const BYTE* p, int n) {
             CredentialsMessage m;
             return ReadCredentials(p, n, &m);
         }},
        {"ControlPanelCall", 2,
         [](const BYTE* p, int n) {
             std::int16_t id;
             return ReadControlPanelCall(p, n, &id);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the bytes of the layout, on the heap, so ASan sees any read behind them.
        auto full = std::make_unique<BYTE[]>(static_cast<std::size_t>(c.size));
        // make_unique zeroes the block. A block response of 4 bytes therefore announces 0 data
        // bytes and is complete with its header alone.
        EXPECT_TRUE(c.read(full.get(), c.size));
        if (c.size > 2 || std::string(c.name) != "CompatibilityResponse") {
            auto shorter = std::make_unique<BYTE[]>(static_cast<std::size_t>(c.size - 1));
            // For the one-byte login rejection this is a block of 0 bytes: the pointer is not
            // null, but there is nothing behind it to read. For the compatibility response it is 9
            // bytes, which is neither the full form of 10 nor the short form of 2.
            EXPECT_FALSE(c.read(shorter.get(), c.size - 1));
        }
    }
}

// The reader tells the two forms apart by length: 10 bytes carry identifier, version and both
// flags, while 2 bytes are the short form.
TEST(ServerMessagesTest, CompatibilityResponseFullAndShortForm) {
    const std::string full = PayloadBuilder().U32(0x58EB009Cu).U32(0x33170051u).U8(1).U8(0).Get();
    CompatibilityResponseMessage m;
    ASSERT_TRUE(ReadCompatibilityResponse(Data(full), Length(full), &m));
    EXPECT_FALSE(m.shortForm);
    EXPECT_EQ(m.identifier, 0x58EB009Cu);
    EXPECT_EQ(m.version, 0x33170051u);
    EXPECT_EQ(m.compatible, 1);
    EXPECT_EQ(m.updateAvailable, 0);

    const std::string shortForm = PayloadBuilder().U8(1).U8(1).Get();
    // The struct still holds compatible = 1 from the full form, so the 0 expected below has to be
    // written by this call. Both payload bytes are 1, yet both flags come out 0: the short form
    // does not hand its bytes on as a verdict.
    ASSERT_TRUE(ReadCompatibilityResponse(Data(shortForm), 2, &m));
    EXPECT_TRUE(m.shortForm);
    EXPECT_EQ(m.compatible, 0);
    EXPECT_EQ(m.updateAvailable, 0);
}

TEST(ServerMessagesTest, ComponentInfoAndInfoResponseFields) {
    // The total size of 70000 does not fit 16 bits, where it would become 4464, so the check shows
    // that all four bytes are read.
    const std::string info = PayloadBuilder().U32(0x12345678u).U32(70000).U16(3).U8(1).Get();
    InfoResponseMessage i;
    ASSERT_TRUE(ReadInfoResponse(Data(info), Length(info), &i));
    EXPECT_EQ(i.version, 0x12345678u);
    EXPECT_EQ(i.totalSize, 70000u);
    EXPECT_EQ(i.componentCount, 3);
    EXPECT_EQ(i.askUser, 1);

    const std::string component =
        PayloadBuilder().U16(0xBEEF).Utf16Field("Setup\xC3\xA9.exe", 202).U32(123456).U8(2).Get();
    ComponentInfoResponseMessage c;
    // The name field is 202 bytes wide whatever the name's length, so the file size starts at
    // offset 204. The accented letter is two bytes in UTF-8 but one unit in the message, which
    // makes the name pass through a real conversion both ways.
    ASSERT_TRUE(ReadComponentInfoResponse(Data(component), Length(component), &c));
    EXPECT_EQ(c.fileName, "Setup\xC3\xA9.exe");
    EXPECT_EQ(c.fileSize, 123456u);
    EXPECT_EQ(c.launchMode, 2);
}

TEST(ServerMessagesTest, TextFieldsStopAtTheirFieldAndTheirLimit) {
    // Names of 25 characters without terminator: cut to 20, never into the next field.
    const std::string login = PayloadBuilder()
                                  .U32(0x11223344u)
                                  .I16(-7)
                                  .U16(0)
                                  .Utf16Field(std::string(25, 't'), 42)
                                  .Utf16Field("listen", 42)
                                  .Get();
    LoginResponseMessage m;
    ASSERT_TRUE(ReadLoginResponse(Data(login), Length(login), &m));
    EXPECT_EQ(m.serverVersion, 0x11223344u);
    EXPECT_EQ(m.clientId, -7);
    // The field of 42 bytes has room for 21 units, and the reader keeps 20 of them. The next name
    // still comes out right because it starts at the fixed offset 8 + 42 = 50, not behind the text
    // that was read.
    EXPECT_EQ(m.talkName, std::string(20, 't'));
    EXPECT_EQ(m.listenName, "listen");

    // A lone surrogate becomes U+FFFD instead of failing the text.
    const std::string lone = PayloadBuilder().U16(0).U16(0xD800).U16('1').Get();
    DialSequenceMessage dial;
    ASSERT_TRUE(ReadDialSequence(Data(lone), Length(lone), &dial));
    // The expected text is split in two because a hex escape takes every hex digit that follows,
    // so a 1 directly behind BD would become part of the escape.
    EXPECT_EQ(dial.digits,
              "\xEF\xBF\xBD"
              "1");

    const std::string digits = PayloadBuilder().U16(0).Utf16Terminated("0815").U16('9').Get();
    // The 9 behind the terminator is inside the payload but not part of the number, so the text
    // ends at the terminator and not at the payload's end.
    ASSERT_TRUE(ReadDialSequence(Data(digits), Length(digits), &dial));
    EXPECT_EQ(dial.digits, "0815");
}

TEST(ServerMessagesTest, BlockResponseMustCarryItsAnnouncedData) {
    // The first word is the block number and the second the length of the data. Here 4 + 3 = 7
    // bytes are needed and 7 are there.
    const std::string block = PayloadBuilder().U16(4).U16(3).Bytes("abc").Get();
    BlockResponseMessage m;
    ASSERT_TRUE(ReadBlockResponse(Data(block), Length(block), &m));
    EXPECT_EQ(m.blockNumber, 4);
    // Block data has no terminator, so the string is built with the announced length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data), m.dataLength), "abc");
    // The same 7 bytes now announce 4 data bytes, which would need 8, so the reader refuses the
    // message instead of reading one byte too far.
    const std::string truncated = PayloadBuilder().U16(4).U16(4).Bytes("abc").Get();
    EXPECT_FALSE(ReadBlockResponse(Data(truncated), Length(truncated), &m));
}

TEST(ServerMessagesTest, DebugFilterCountIsCutToTheWordsThatCame) {
    const std::string words = PayloadBuilder().U32(0x7FFFFFFFu).U32(0x20000001u).Get();
    struct Case {
        WORD parameter;
        int length;
        int wordCount;
    };
    // The word count is the smaller of the announced count and the whole words in the length.
    // Announcing 5 with 8 bytes gives 2, and announcing 2 with 7 bytes gives 7 / 4 = 1. The
    // parameter is taken as signed, so 0xFFFF is -1 and stays -1 instead of becoming 65535 words.
    const Case cases[] = {{2, 8, 2}, {5, 8, 2}, {1, 8, 1}, {2, 7, 1}, {0, 8, 0}, {0xFFFF, 8, -1}};
    for (const Case& c : cases) {
        DebugFilterMessage m;
        ReadDebugFilter(c.parameter, Data(words), c.length, &m);
        EXPECT_EQ(m.count, static_cast<std::int16_t>(c.parameter));
        EXPECT_EQ(m.wordCount, c.wordCount) << c.parameter << "/" << c.length;
        // With a count of 0 or -1 no word was announced, so the contents of the array are not
        // looked at.
        if (c.wordCount >= 1) {
            EXPECT_EQ(m.words[0], 0x7FFFFFFFu);
        }
    }
}

// Flags and numbers differ within a message wherever a mix-up could hide, so two swapped fields
// change the bytes.
TEST(ServerMessagesTest, ClientRequestsMatchTheirLayouts) {
    EXPECT_EQ(AsString(WriteCompatibilityRequest(0x10000051u)),
              PayloadBuilder().U32(0x8071C6EDu).U32(0x10000051u).Get());
    EXPECT_EQ(AsString(WriteComponentInfoRequest(APPLICATION_IDENTIFIER, 3)),
              PayloadBuilder().U32(0x8071C6EDu).U16(3).U16(0).Get());
    EXPECT_EQ(AsString(WriteReleaseRemoteSelectorRequest(12)),
              PayloadBuilder().I16(-1).I16(12).U8(1).U8(0).Get());
    EXPECT_EQ(AsString(WriteTelephoneLineState(-1, kLineReleased)),
              PayloadBuilder().I16(-1).U8(3).U8(0).Get());
    EXPECT_EQ(AsString(WriteLogicInputState(false, true)), PayloadBuilder().U8(0).U8(1).Get());

    ClientStatus status;
    status.packetsReceived = 1;
    status.packetsLost = 2;
    status.bytesReceived = 3;
    status.bytesSent = 4;
    status.systemCpuPercent = 50;
    status.processCpuPercent = 5;
    status.peakJitterMs = 30;
    status.jitterBufferMs = 60;
    // The layout adds up to 16 + 2 + 4 + 2 = 24 bytes. The closing 0xFF and 0 are not assigned
    // above, so they must come out without the caller setting them.
    EXPECT_EQ(AsString(WriteClientStatus(status)), PayloadBuilder()
                                                       .U32(1)
                                                       .U32(2)
                                                       .U32(3)
                                                       .U32(4)
                                                       .U8(50)
                                                       .U8(5)
                                                       .U16(30)
                                                       .U16(60)
                                                       .U8(0xFF)
                                                       .U8(0)
                                                       .Get());
}

TEST(ServerMessagesTest, LoginRequestFieldsAndTheirLimits) {
    // The second text has exactly 20 characters and fills its 40 bytes, leaving no room for a
    // terminator. The negative number shows that the sign reaches all eight bytes.
    const auto request = WriteLoginRequest("abc", std::string(20, 'p'), -2);
    const std::string expected = PayloadBuilder()
                                     .U8(50)
                                     .Zeros(3)
                                     .Utf16Field("abc", 40)
                                     .Utf16Field(std::string(20, 'p'), 40)
                                     .I64(-2)
                                     .Zeros(16)
                                     .Get();
    EXPECT_EQ(AsString(request), expected);
    // 21 characters: only 20 go, the field has no terminator.
    const auto longName = WriteLoginRequest(std::string(21, 'n'), "", 0);
    EXPECT_EQ(Utf16At(AsString(longName), 4, 40), std::string(20, 'n'));
    // The first text field covers bytes 4 to 43, so byte 44 is the first of the empty second
    // field. It would hold the 21st n if the name ran over.
    EXPECT_EQ(longName[44], 0);
}

// Unlike the login texts, this one is sent with one byte per character: 25 digits are cut to 20,
// and the 32 zero bytes behind them include the terminator.
TEST(ServerMessagesTest, CallerIdKeepsTwentyCharactersAndATerminator) {
    const auto callerId = WriteCallerIdOn("1234567890123456789012345");
    EXPECT_EQ(AsString(callerId), PayloadBuilder().Bytes("12345678901234567890").Zeros(32).Get());
}

}  // namespace
}  // namespace nubrix::test
