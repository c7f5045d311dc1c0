// A telephone channel's set-up, open and the data routines, without a call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/logic/telephone_fixture.h"

namespace telephone_test {
namespace {

// Tests a telephone channel at two depths: channels built directly, with no runtime loaded, and
// channels that an interface lists from a scripted board of the fake driver. The scripted tests
// shape m_script first, because BoardOf copies it when the board is added, then initialize the
// interface and open the channel. Driver failures are armed after Initialize so that they meet the
// call under test. Results are read back from the device record, the call counts and the debug
// trace.
TEST(TelephoneChannelRecord, RingCountIsAtLeastTwo) {
    struct Case {
        BYTE rings;
        BYTE kept;
    };
    // 0 and 1 are raised to 2, 2 itself stays, and 255, the largest BYTE, passes through without
    // wrapping.
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{5, 5}, Case{255, 255}}) {
        CTelephoneChannel channel;
        channel.SetRingCount(c.rings);
        EXPECT_EQ(channel.GetRingCount(), c.kept) << int(c.rings);
    }
}

TEST(TelephoneChannelRecord, ReadToBoardFillsWhatTheRingLacksWithSilence) {
    CRingBuffer ring(50000, "Receive");
    std::vector<BYTE> audio(100);
    // The values 0 to 99 reveal a shifted or reordered copy, and all lie below 0x7F, so none can
    // be mistaken for silence.
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<BYTE>(i);
    }
    ring.Write(audio.data(), static_cast<int>(audio.size()));
    CTelephoneChannel channel;
    channel.SetStreamToBoardBuffer(&ring);

    std::vector<BYTE> block(160, 0);
    // The result is the full 160 although the ring holds 100 bytes: the shortfall of 60 is filled,
    // not reported. The block starts as zeros, so the 0x7F bytes must have been written by the
    // call.
    EXPECT_EQ(channel.ReadToBoardData(block.data(), 160), 160u);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), block.begin()));
    EXPECT_EQ(std::vector<BYTE>(block.begin() + 100, block.end()), std::vector<BYTE>(60, 0x7F));

    // Without a ring the board gets silence only, and the line's audio goes nowhere.
    CTelephoneChannel bare;
    std::vector<BYTE> silent(40, 0);
    EXPECT_EQ(bare.ReadToBoardData(silent.data(), 40), 40u);
    EXPECT_EQ(silent, std::vector<BYTE>(40, 0x7F));
    // Nothing is checked afterwards; the call only has to return when no transmit ring is set.
    bare.WriteFromBoardData(audio.data(), 100);
}

TEST(TelephoneChannelRecord, WriteFromBoardFillsTheTransmitRing) {
    CRingBuffer ring(65536, "Transmit");
    CTelephoneChannel channel;
    channel.SetStreamFromBoardBuffer(&ring);
    const std::vector<BYTE> audio(300, 0x91);
    channel.WriteFromBoardData(audio.data(), 300);
    EXPECT_EQ(ring.GetCount(), 300);
}

TEST(TelephoneChannelRecord, ANewChannelWithoutRuntimeCannotOpen) {
    nubrix::test::DebugOutputCapture trace;
    CTelephoneChannel channel;
    channel.Assign("dxxxB1C1");
    // Assign alone marks the channel as in use; no successful open is needed.
    EXPECT_TRUE(channel.IsInUse());
    EXPECT_EQ(channel.Open(), -1);
    EXPECT_TRUE(trace.Contains("dx_open failed"));
    // The line requests do nothing without a runtime.
    EXPECT_FALSE(channel.Seize());
    EXPECT_FALSE(channel.Release());
    int was = 0;
    int is = 0;
    EXPECT_FALSE(channel.GetStateChange(&was, &is));
}

TEST_F(TelephoneChannelTest, OpenSetsTheChannelUp) {
    m_script.callerIdParameter = 0;  // caller ID off on the board: the channel turns it on
    ASSERT_TRUE(OpenChannel(4));
    const auto device = Device();
    EXPECT_EQ(device.bulkQueueSize, 5);
    EXPECT_TRUE(device.eventMaskSet);
    EXPECT_EQ(device.eventMask, 0x81051u);
    // The whole list is compared, so the order counts too: the ring count passed to OpenChannel,
    // then caller ID.
    EXPECT_EQ(device.parameters,
              (std::vector<std::pair<unsigned long, int>>{{DXCH_RINGCNT, 4}, {DXCH_CALLID, 1}}));
    EXPECT_TRUE(device.volumeTableDefaulted);
    EXPECT_TRUE(m_trace.Contains("dxxxB1C1 Device Opened"));
}

struct OpenFailureCase {
    // Becomes the suffix of the test name, so it must be unique and use only letters, digits or
    // underscores.
    const char* label;
    const char* entry;
    int result;
    const char* trace;
};

class TelephoneOpenFailureTest : public TelephoneChannelTest,
                                 public ::testing::WithParamInterface<OpenFailureCase> {};

// OpenChannel would run Initialize and Open in one go and reduce the result to a bool, so the
// steps are written out here to arm the failure between them and compare the exact return value.
TEST_P(TelephoneOpenFailureTest, OnlyOpenAndDeviceInformationFailTheOpen) {
    const OpenFailureCase& c = GetParam();
    fake_dialogic::AddVoiceBoard(BoardOf(m_script));
    m_interface = std::make_unique<CTelephoneInterface>();
    ASSERT_EQ(m_interface->Initialize(), 0);
    CTelephoneChannel* channel = m_interface->FindChannel("dxxxB1C1");
    ASSERT_NE(channel, nullptr);
    fake_dialogic::FailCall(c.entry, 0x10, "Fake failure");

    EXPECT_EQ(channel->Open(), c.result);
    EXPECT_TRUE(m_trace.Contains(c.trace)) << c.trace;
}

// The first two cases end the open with -1. In the other four Open still returns 0, and the
// failure shows only in the trace.
INSTANTIATE_TEST_SUITE_P(
    SetUpCalls, TelephoneOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Open", "dx_open", -1, "dx_open failed"},
        OpenFailureCase{"DeviceInformation", "dx_getctinfo", -1, "dx_getctinfo failed"},
        OpenFailureCase{"BulkQueue", "dx_setchxfercnt", 0,
                        "ERROR: dxxxB1C1 Setting bulk queue buffer size Fake failure"},
        OpenFailureCase{"EventMask", "dx_setevtmsk", 0,
                        "ERROR: dxxxB1C1 Set Event Mask Fake failure"},
        OpenFailureCase{"RingCount", "dx_setparm", 0,
                        "ERROR: dxxxB1C1 Set Ring Count Fake failure"},
        OpenFailureCase{"VolumeTable", "dx_setsvmt", 0,
                        "ERROR: dxxxB1C1 Set Volume Table Fake failure"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TelephoneChannelTest, AnOperatingSystemErrorIsTracedWithItsNumber) {
    fake_dialogic::AddVoiceBoard(BoardOf(m_script));
    m_interface = std::make_unique<CTelephoneInterface>();
    ASSERT_EQ(m_interface->Initialize(), 0);
    // The last argument, 5, is the number the trace must show after "Code".
    fake_dialogic::FailCall("dx_setchxfercnt", 0, "", 5);
    EXPECT_EQ(m_interface->FindChannel("dxxxB1C1")->Open(), 0);
    EXPECT_TRUE(m_trace.Contains("ERROR: dxxxB1C1 ... Code 5"));
}

// Plays the operator: gives one fixed answer and keeps copies of each question, so they can be
// compared after the call.
class RecordingPrompt : public ITelephoneOperatorPrompt {
public:
    explicit RecordingPrompt(bool answer) : m_answer(answer) {}
    bool AskYesNo(const char* caption, const char* text) override {
        captions.emplace_back(caption);
        texts.emplace_back(text);
        return m_answer;
    }
    std::vector<std::string> captions;
    std::vector<std::string> texts;

private:
    bool m_answer;
};

// The first three values after the label are inputs; asked and timeslot are the expected outcome.
// A timeslot is expected only where the question is asked and answered yes.
struct TimeslotCase {
    const char* label;
    int dtiBoards;
    unsigned char networkType;
    bool answer;
    bool asked;
    bool timeslot;  // the channel then leaves the hook alone
};

class TelephoneTimeslotTest : public TelephoneChannelTest,
                              public ::testing::WithParamInterface<TimeslotCase> {};

TEST_P(TelephoneTimeslotTest, TheOperatorDecidesOnANetworkTimeslot) {
    const TimeslotCase& c = GetParam();
    fake_dialogic::SetDtiBoardCount(c.dtiBoards);
    m_script.networkType = c.networkType;
    fake_dialogic::AddVoiceBoard(BoardOf(m_script));
    m_interface = std::make_unique<CTelephoneInterface>();
    RecordingPrompt prompt(c.answer);
    m_interface->SetOperatorPrompt(&prompt);
    ASSERT_EQ(m_interface->Initialize(), 0);
    m_channel = m_interface->FindChannel("dxxxB1C1");
    ASSERT_EQ(m_channel->Open(), 0);
    m_handle = fake_dialogic::HandleOf("dxxxB1C1");

    // An assertion that stops the test, because captions[0] below would be out of range if no
    // question had come.
    ASSERT_EQ(prompt.captions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(prompt.captions[0], "A digital network board has been detected");
        EXPECT_EQ(prompt.texts[0],
                  "This channel appears to have a digital network frontend\nDo you wish to "
                  "associate a network timeslot with the voice channel?");
    }
    EXPECT_EQ(Device().eventMaskSet, !c.timeslot);
    // Seize returns false both when it makes the hook request and when a timeslot makes it skip
    // the request, so the dx_sethook count below tells the two apart.
    EXPECT_FALSE(m_channel->Seize());
    EXPECT_TRUE(m_trace.Contains("dxxxB1C1: Initiating off-hook ..."));
    EXPECT_EQ(fake_dialogic::CallCount("dx_sethook"), c.timeslot ? 0 : 1);
    // The prompt is local to this test while the interface lives until TearDown, so the pointer is
    // withdrawn before the prompt is destroyed.
    m_interface->SetOperatorPrompt(nullptr);
}

// NoDtiBoard and T1Yes differ only in the board count, which shows that a digital network type
// alone does not raise the question. AnalogNotAsked shows that a board alone does not either.
INSTANTIATE_TEST_SUITE_P(
    NetworkTypes, TelephoneTimeslotTest,
    ::testing::Values(TimeslotCase{"NoDtiBoard", 0, CT_NTT1, true, false, false},
                      TimeslotCase{"T1Yes", 1, CT_NTT1, true, true, true},
                      TimeslotCase{"E1No", 1, CT_NTE1, false, true, false},
                      TimeslotCase{"NoneYes", 1, CT_NTNONE, true, true, true},
                      TimeslotCase{"AnalogNotAsked", 1, CT_NTANALOG, true, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TelephoneChannelTest, WithoutAPromptTheAnswerIsNo) {
    fake_dialogic::SetDtiBoardCount(1);
    m_script.networkType = CT_NTT1;
    ASSERT_TRUE(OpenChannel());
    // A set event mask is the sign that no timeslot was taken, as in the E1No case.
    EXPECT_TRUE(Device().eventMaskSet);
}

TEST_F(TelephoneChannelTest, ADm3ChannelSkipsTheAnalogSetUp) {
    m_script.family = CT_DFDM3;
    fake_dialogic::SetDtiBoardCount(1);
    m_script.networkType = CT_NTT1;
    ASSERT_TRUE(OpenChannel());
    // The test above has the same board count and network type and gets its mask set, so the
    // family makes the difference here.
    EXPECT_FALSE(Device().eventMaskSet);
    EXPECT_FALSE(Device().volumeTableDefaulted);
    EXPECT_FALSE(m_trace.Contains("Device Opened"));
    EXPECT_EQ(fake_dialogic::CallCount("dx_getparm"), 0);
}

TEST_F(TelephoneChannelTest, WithTheAudioInputJackOnTheHookIsLeftAlone) {
    m_script.lineInParameter = 1;
    ASSERT_TRUE(OpenChannel());
    // True reports failure here, the reverse of what the name suggests.
    EXPECT_TRUE(m_channel->Seize());
    EXPECT_TRUE(m_trace.Contains(
        "Audio Input Jack must be disabled before changing the channel hook state."));
    // The refusal comes before the driver is called, unlike a hook request that the driver itself
    // rejects.
    EXPECT_EQ(fake_dialogic::CallCount("dx_sethook"), 0);
}

TEST_F(TelephoneChannelTest, AFailedHookRequestIsTracedAndReported) {
    ASSERT_TRUE(OpenChannel());
    fake_dialogic::FailCall("dx_sethook", 0x10, "Hook refused");
    EXPECT_TRUE(m_channel->Seize());
    EXPECT_TRUE(m_trace.Contains("ERROR: dxxxB1C1 Requesting Offhook... Hook refused"));
}

TEST_F(TelephoneChannelTest, CallerIdIsCutToTheCallersBuffer) {
    m_script.callerId = "123456789012345678901234567890";
    ASSERT_TRUE(OpenChannel());
    // Two rings reach the count of 2 that OpenChannel sets by default.
    fake_dialogic::Ring(m_handle);
    fake_dialogic::Ring(m_handle);
    ASSERT_TRUE(WaitForState(kPhoneStateRinging));
    ASSERT_TRUE(m_channel->HasCallerId());

    struct Case {
        int size;
        std::string id;
    };
    // The size includes the terminating null: 21 leaves room for 20 of the 30 digits, 1 for none,
    // and 52 holds them all.
    for (const Case& c : {Case{21, "12345678901234567890"}, Case{1, ""},
                          Case{52, "123456789012345678901234567890"}}) {
        char id[64];
        // Filling with 'x' makes a missing or misplaced terminator show up as extra characters in
        // the compared string.
        std::memset(id, 'x', sizeof(id));
        m_channel->GetCallerId(id, c.size);
        EXPECT_EQ(std::string(id), c.id) << c.size;
    }
}

}  // namespace
}  // namespace telephone_test
