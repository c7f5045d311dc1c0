// Calls on a telephone channel, driven through the fake runtime: the phone states the
// client's poll sees, the hook, dial and stream requests, and the audio in both rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/logic/telephone_fixture.h"

namespace telephone_test {
namespace {

// Audio without the silence byte, so it can be found among the fill.
std::vector<BYTE> Pattern(std::size_t length, int seed) {
    // Steps by 7 modulo 256, which repeats only after 256 bytes, so a shifted or shortened copy
    // does not compare equal. With seed 3, index 164 gives 3 + 1148 = 1151, and 1151 % 256 = 127 =
    // 0x7F, which becomes 0x80.
    std::vector<BYTE> audio(length);
    for (std::size_t i = 0; i < length; ++i) {
        const int value = (seed + static_cast<int>(i) * 7) % 256;
        audio[i] = static_cast<BYTE>(value == 0x7F ? 0x80 : value);
    }
    return audio;
}

// Adds call helpers to the channel fixture. Those that return bool are meant to be wrapped in
// ASSERT_TRUE, because a failed ASSERT inside a helper leaves only the helper and not the test.
class TelephoneCallTest : public TelephoneChannelTest {
protected:
    void Ring(int times) {
        for (int i = 0; i < times; ++i) {
            fake_dialogic::Ring(m_handle);
        }
    }

    // An incoming call, answered by a seize, with both streams running.
    bool AnswerIncomingCall() {
        // The ringing state must be seen before the seize: with no ring beforehand, a seize leads
        // to off hook instead of connected.
        Ring(2);
        if (!WaitForState(kPhoneStateRinging)) {
            return false;
        }
        m_channel->Seize();
        return WaitForState(kPhoneStateConnected) && WaitForStreams(true, true);
    }

    // Line audio reaches the transmit ring, and the receive ring's audio reaches the line.
    void ExpectAudioBothWays() {
        // The wait is for a count of exactly 1500, so the ring from the board has to be empty when
        // this is called.
        const std::vector<BYTE> line = Pattern(1500, 3);
        fake_dialogic::FeedLine(m_handle, std::vector<unsigned char>(line.begin(), line.end()));
        ASSERT_TRUE(WaitUntil([&] { return m_fromBoard.GetCount() == 1500; }));
        std::vector<BYTE> recorded(1500);
        int length = 1500;
        m_fromBoard.Read(recorded.data(), &length);
        EXPECT_EQ(recorded, line);

        const std::vector<BYTE> received = Pattern(400, 11);
        m_toBoard.Write(received.data(), static_cast<int>(received.size()));
        EXPECT_TRUE(WaitUntil([&] {
            // The copy gives both iterators one vector to point into while the device goes on
            // playing. The pattern is searched for, not compared from the start, since other audio
            // may surround it.
            const auto played = Device().played;
            return std::search(played.begin(), played.end(), received.begin(), received.end()) !=
                   played.end();
        }));
    }

    // True when the ring toward the board refuses audio.
    bool ToBoardRingClosed() {
        // A closed ring leaves the count as it was. An open one takes the four bytes, so this
        // check adds audio to the ring and is not a pure query.
        const BYTE probe[4] = {1, 2, 3, 4};
        const int before = m_toBoard.GetCount();
        m_toBoard.Write(probe, 4);
        return m_toBoard.GetCount() == before;
    }
};

// Follows one call from ringing to hang-up. State changes arrive as events after the request, so
// each step waits for its state before looking at the device.
TEST_F(TelephoneCallTest, IncomingCallAnsweredByTheOperator) {
    ASSERT_TRUE(OpenChannel());
    Ring(1);
    Ring(1);
    ASSERT_TRUE(WaitForState(kPhoneStateRinging));
    int was = 0;
    int is = 0;
    EXPECT_FALSE(m_channel->GetStateChange(&was, &is));  // no new event
    EXPECT_TRUE(m_channel->HasCallerId());
    char id[21];
    m_channel->GetCallerId(id, sizeof(id));
    EXPECT_STREQ(id, "5551234");
    EXPECT_TRUE(m_trace.Contains("dxxxB1C1: Event TDX_CST ...  Ringing..."));
    EXPECT_TRUE(m_trace.Contains("Caller ID \"5551234\"."));
    // While the line only rings, the path toward the board stays shut, so no audio piles up before
    // the answer.
    EXPECT_TRUE(ToBoardRingClosed());

    EXPECT_FALSE(m_channel->Seize());
    ASSERT_TRUE(WaitForState(kPhoneStateConnected));
    ASSERT_TRUE(WaitForStreams(true, true));
    EXPECT_FALSE(m_channel->IsAutoAnswered());
    // Both streams carry 8-bit linear PCM at 8000 Hz; the play goes through the routines.
    const auto device = Device();
    // Checked on one snapshot, so the values belong to the same moment.
    EXPECT_EQ(device.hook, DX_OFFHOOK);
    EXPECT_EQ(device.playEntry.io_type, IO_UIO | IO_EOT);
    EXPECT_EQ(device.playEntry.io_fhandle, m_handle);
    EXPECT_EQ(device.playEntry.io_length, -1);
    for (const DX_XPB& format : {device.playFormat, device.streamFormat}) {
        EXPECT_EQ(format.wFileFormat, FILE_FORMAT_VOX);
        EXPECT_EQ(format.wDataFormat, DATA_FORMAT_PCM);
        EXPECT_EQ(format.nSamplesPerSec, DRT_8KHZ);
        EXPECT_EQ(format.wBitsPerSample, 8);
    }
    // The stream ends on loop current off or on a time limit. IO_EOT marks the second entry as the
    // last of the table and must not be missing, as it is what ends the list.
    ASSERT_EQ(device.streamTerminations.size(), 2u);
    EXPECT_EQ(device.streamTerminations[0].tp_termno, DX_LCOFF);
    EXPECT_EQ(device.streamTerminations[0].tp_flags, 0x0B);
    EXPECT_EQ(device.streamTerminations[1].tp_type, IO_EOT);
    EXPECT_EQ(device.streamTerminations[1].tp_termno, DX_MAXTIME);
    // The vector comparison fixes the order of the settings as well as their values.
    EXPECT_EQ(device.ecParameters,
              (std::vector<std::pair<unsigned long, unsigned short>>{
                  {DXCH_BARGEIN, 0}, {ECCH_NLP, 1}, {ECCH_XFERBUFFERSIZE, 1024}}));
    ExpectAudioBothWays();

    EXPECT_FALSE(m_channel->Release());
    ASSERT_TRUE(WaitForState(kPhoneStateOnHook));
    EXPECT_TRUE(WaitForStreams(false, false));
    EXPECT_TRUE(ToBoardRingClosed());
    EXPECT_FALSE(m_channel->HasCallerId());
    // Each pair is the old and the new state: 0 idle, 1 ringing, 2 off hook, 3 connected, 4 on
    // hook.
    EXPECT_EQ(m_changes, (Changes{{0, 1}, {1, 3}, {3, 4}}));
    // A second release finds the line on hook and asks for nothing.
    const int hookRequests = fake_dialogic::CallCount("dx_sethook");
    EXPECT_FALSE(m_channel->Release());
    EXPECT_EQ(fake_dialogic::CallCount("dx_sethook"), hookRequests);
}

TEST_F(TelephoneCallTest, IncomingCallAutoAnsweredAfterItsRings) {
    // Auto-answer is on with a count of three rings, which the test then delivers exactly.
    ASSERT_TRUE(OpenChannel(3, true));
    EXPECT_TRUE(m_channel->IsAutoAnswerEnabled());
    Ring(3);
    ASSERT_TRUE(WaitForState(kPhoneStateConnected));
    EXPECT_TRUE(m_channel->IsAutoAnswered());
    ASSERT_TRUE(WaitForStreams(true, true));
    ExpectAudioBothWays();

    // The far end hangs up; the test does not call Release in this case.
    fake_dialogic::LoopCurrentOff(m_handle);
    ASSERT_TRUE(WaitForState(kPhoneStateOnHook));
    EXPECT_FALSE(m_channel->IsAutoAnswered());
    EXPECT_TRUE(WaitForStreams(false, false));
    // Straight to connected: the line never showed as ringing.
    EXPECT_EQ(m_changes, (Changes{{0, 3}, {3, 4}}));
}

// The hang-up is a function pointer, so both kinds of loop current event run through one test
// body. The label becomes part of the test's name and may hold only letters, digits and
// underscores.
struct HangUpCase {
    const char* label;
    void (*hangUp)(int handle);
    const char* trace;
};

class TelephoneHangUpTest : public TelephoneCallTest,
                            public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(TelephoneHangUpTest, TheFarEndHangingUpPutsTheLineOnHook) {
    ASSERT_TRUE(OpenChannel());
    ASSERT_TRUE(AnswerIncomingCall());
    GetParam().hangUp(m_handle);
    ASSERT_TRUE(WaitForState(kPhoneStateOnHook));
    EXPECT_TRUE(m_trace.Contains(GetParam().trace));
    EXPECT_TRUE(WaitForStreams(false, false));
    // The test never calls Release, so the channel itself has to put the line on hook once the far
    // end is gone.
    EXPECT_EQ(Device().hook, DX_ONHOOK);
    EXPECT_TRUE(ToBoardRingClosed());
    EXPECT_EQ(m_changes, (Changes{{0, 1}, {1, 3}, {3, 4}}));
}

INSTANTIATE_TEST_SUITE_P(
    LoopCurrent, TelephoneHangUpTest,
    ::testing::Values(HangUpCase{"Off", fake_dialogic::LoopCurrentOff,
                                 "dxxxB1C1: Event TDX_CST ...  Loopcurrent off"},
                      HangUpCase{"Reversal", fake_dialogic::LoopCurrentReversal,
                                 "dxxxB1C1: Event TDX_CST ...  Loopcurrent reversal"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TelephoneCallTest, OutgoingCallWithCallProgress) {
    ASSERT_TRUE(OpenChannel());
    // Holding the outcome keeps the call between dialling and connection long enough to observe
    // the states below.
    fake_dialogic::HoldDialOutcomes(true);
    m_channel->Dial("5550199");
    // The dial waits for the line: off hook first, then the record stream and the dial.
    ASSERT_TRUE(WaitForState(kPhoneStateOffHook));
    ASSERT_TRUE(WaitForTrace("dxxxB1C1 calling 5550199 with PerfectCall"));
    // The arguments are play, then record. Recording already runs while the call is being placed,
    // and play joins only after the connection.
    EXPECT_TRUE(WaitForStreams(false, true));
    fake_dialogic::HoldDialOutcomes(false);
    ASSERT_TRUE(WaitForState(kPhoneStateConnected));
    ASSERT_TRUE(WaitForStreams(true, true));
    EXPECT_TRUE(m_trace.Contains("dxxxB1C1 calling 5550199 with PerfectCall"));
    EXPECT_TRUE(WaitForTrace(
        "dxxxB1C1: Event TDX_CALLP ... Call complete:  Connection due to Positive Voice "
        "Detection."));

    const auto device = Device();
    ASSERT_EQ(device.dials.size(), 1u);
    const fake_dialogic::DialRecord& dial = device.dials[0];
    EXPECT_EQ(dial.digits, "5550199");
    // DX_CALLP asks for call progress analysis, whose result arrives later as a TDX_CALLP event
    // because of EV_ASYNC.
    EXPECT_EQ(dial.mode, EV_ASYNC | DX_CALLP);
    ASSERT_TRUE(dial.hasParameters);
    EXPECT_EQ(dial.Field(96), 100);
    EXPECT_EQ(dial.Field(98), 300);
    EXPECT_EQ(dial.Field(100), 10);
    EXPECT_EQ(dial.Field(108), 3000);
    EXPECT_EQ(dial.Field(42), 4);
    // Compares the tones held by the fake with the program's own table, asserting first that each
    // id was set, since reading an empty optional would be undefined.
    for (const TelephoneToneTemplate& tone : kTelephoneToneTemplates) {
        const auto set = fake_dialogic::Tone(tone.toneId);
        ASSERT_TRUE(set.has_value()) << tone.label;
        EXPECT_EQ(set->frequency1, tone.frequency1) << tone.label;
        EXPECT_EQ(set->deviation2, tone.deviation2) << tone.label;
        EXPECT_EQ(set->onDeviation, tone.onDeviation) << tone.label;
        EXPECT_EQ(set->offTime, tone.offTime) << tone.label;
        EXPECT_EQ(set->repetitions, tone.repetitions) << tone.label;
    }
    // Fixed numbers as well, because the loop above would also pass if a value were changed in the
    // table itself.
    EXPECT_EQ(fake_dialogic::Tone(253)->onTime, 55);
    EXPECT_EQ(fake_dialogic::Tone(258)->frequency1, 2150);
    // The old tones are deleted once and call progress is initialised once, not again for each
    // template.
    EXPECT_EQ(fake_dialogic::CallCount("dx_deltones"), 1);
    EXPECT_EQ(fake_dialogic::CallCount("dx_initcallp"), 1);
    ExpectAudioBothWays();
    EXPECT_EQ(m_changes, (Changes{{0, 2}, {2, 3}}));
}

struct ProgressCase {
    long result;
    const char* trace;
};

class TelephoneProgressTest : public TelephoneCallTest,
                              public ::testing::WithParamInterface<ProgressCase> {};

// Whatever the failure, the line is left off hook with recording on. Hanging up remains for the
// caller to request.
TEST_P(TelephoneProgressTest, AnUnansweredCallStaysOffHookWithoutPlay) {
    ASSERT_TRUE(OpenChannel());
    // Set before the dial, so the result is in place when the fake ends the call attempt.
    fake_dialogic::SetCallProgress(m_handle, GetParam().result, CON_PVD);
    m_channel->Dial("5550199");
    ASSERT_TRUE(WaitForTrace(std::string("dxxxB1C1: Event TDX_CALLP ... Call complete:  ") +
                             GetParam().trace));
    ASSERT_TRUE(WaitForState(kPhoneStateOffHook));
    EXPECT_TRUE(WaitForStreams(false, true));
    // The play count shows that playback was not even started and stopped again, which the stream
    // state alone could not tell.
    EXPECT_EQ(Device().plays, 0);
    EXPECT_EQ(m_changes, (Changes{{0, 2}}));
}

// The last case shows the fallback: a code without a text of its own is traced by its number.
INSTANTIATE_TEST_SUITE_P(Results, TelephoneProgressTest,
                         ::testing::Values(ProgressCase{CR_BUSY, "LineBusy."},
                                           ProgressCase{CR_NOANS, "No answer."},
                                           ProgressCase{CR_NORB, "No ringback detected."},
                                           ProgressCase{CR_CEPT, "Operator Intercept."},
                                           ProgressCase{CR_STOPD, "User abort."},
                                           ProgressCase{CR_NODIALTONE, "No dialtone detected."},
                                           ProgressCase{CR_FAXTONE, "FAX tone detected."},
                                           ProgressCase{CR_ERROR, "Error condition."},
                                           ProgressCase{13, "returned unknown Progress code: 13"}));

TEST_F(TelephoneCallTest, DigitsDuringACallAreDialledPlainlyAndThePlayResumes) {
    ASSERT_TRUE(OpenChannel());
    ASSERT_TRUE(AnswerIncomingCall());
    // Held, so that the play cannot resume before the ring is looked at.
    fake_dialogic::HoldDialOutcomes(true);
    // The line is already connected, so the digits go out as a plain dial. Play is stopped and its
    // ring closed first, and both come back after TDX_DIAL.
    m_channel->Dial("42#");
    EXPECT_TRUE(m_trace.Contains("dxxxB1C1: Stop streaming to board..."));
    EXPECT_TRUE(m_trace.Contains("Dialing 42#..."));
    EXPECT_TRUE(ToBoardRingClosed());
    fake_dialogic::HoldDialOutcomes(false);
    ASSERT_TRUE(WaitForTrace("Event: TDX_DIAL"));
    // The first play began with the answer and the second is the one resumed after the digits.
    // Checking the count keeps the first from passing as the second.
    ASSERT_TRUE(WaitUntil([&] { return Device().plays == 2 && Device().playing; }));

    const auto device = Device();
    ASSERT_EQ(device.dials.size(), 1u);
    EXPECT_EQ(device.dials[0].digits, "42#");
    EXPECT_EQ(device.dials[0].mode, EV_ASYNC);
    EXPECT_FALSE(device.dials[0].hasParameters);
    // The play that the dial stopped ended as stopped by the user.
    EXPECT_TRUE(
        m_trace.Contains("dxxxB1C1: Event TDX_PLAY ... Playback terminated due to USER STOP."));
    // Sending digits leaves the call state alone.
    EXPECT_EQ(m_state, kPhoneStateConnected);
    ExpectAudioBothWays();
}

TEST_F(TelephoneCallTest, DialingWhileOffHookButNotConnectedUsesCallProgress) {
    ASSERT_TRUE(OpenChannel());
    m_channel->Seize();  // no ring: the line is taken for a call of our own
    ASSERT_TRUE(WaitForState(kPhoneStateOffHook));
    // A seize starts both streams even without a connection, whereas a dial from idle starts
    // recording alone until the call is answered.
    ASSERT_TRUE(WaitForStreams(true, true));
    m_channel->Dial("0123");
    // No outcome is scripted here, so the fake's default result connects the call.
    ASSERT_TRUE(WaitForState(kPhoneStateConnected));
    const auto device = Device();
    ASSERT_EQ(device.dials.size(), 1u);
    EXPECT_EQ(device.dials[0].mode, EV_ASYNC | DX_CALLP);
    // The single hook request is the seize's. The dial found the line off hook and did not ask
    // again.
    EXPECT_EQ(fake_dialogic::CallCount("dx_sethook"), 1);
}

TEST_F(TelephoneCallTest, ADialKeepsTheFirst127Digits) {
    ASSERT_TRUE(OpenChannel());
    m_channel->Dial(std::string(200, '9'));
    ASSERT_TRUE(WaitUntil([&] { return !Device().dials.empty(); }));
    // A number that is too long is cut and still dialled: of the 200 digits, the last 73 are
    // dropped.
    EXPECT_EQ(Device().dials[0].digits, std::string(127, '9'));
}

TEST_F(TelephoneCallTest, ASeizeAfterAnUnansweredRingConnects) {
    ASSERT_TRUE(OpenChannel());
    Ring(2);
    ASSERT_TRUE(WaitForState(kPhoneStateRinging));
    // The caller gives up: the channel goes back to idle and forgets the Caller ID.
    fake_dialogic::RingOff(m_handle);
    ASSERT_TRUE(WaitForState(kPhoneStateIdle));
    EXPECT_FALSE(m_channel->HasCallerId());
    m_channel->Seize();
    ASSERT_TRUE(WaitForState(kPhoneStateConnected));
    // The seize goes from 0 straight to 3. Without the earlier ring it would have led to 2, off
    // hook.
    EXPECT_EQ(m_changes, (Changes{{0, 1}, {1, 0}, {0, 3}}));
}

struct CallerIdFailureCase {
    long error;
    const char* trace;
};

class TelephoneCallerIdTest : public TelephoneCallTest,
                              public ::testing::WithParamInterface<CallerIdFailureCase> {};

TEST_P(TelephoneCallerIdTest, AMissingCallerIdIsTracedAndTheRingCounts) {
    // Scripted before the channel opens, so the failure is in place for the first ring.
    m_script.callerIdError = GetParam().error;
    ASSERT_TRUE(OpenChannel());
    Ring(2);
    ASSERT_TRUE(WaitForState(kPhoneStateRinging));
    // Holds for error 0 too: the query succeeds there but yields an empty number, which does not
    // count as a Caller ID.
    EXPECT_FALSE(m_channel->HasCallerId());
    EXPECT_TRUE(m_trace.Contains(GetParam().trace)) << GetParam().trace;
}

// An error without a text of its own is traced in decimal, so 0x99 appears as 153.
INSTANTIATE_TEST_SUITE_P(
    Errors, TelephoneCallerIdTest,
    ::testing::Values(CallerIdFailureCase{0, "Call received from \"\"."},
                      CallerIdFailureCase{EDX_CLIDINFO, "Call received, no Caller ID."},
                      CallerIdFailureCase{EDX_CLIDBLK, "Call received, Caller ID was blocked."},
                      CallerIdFailureCase{EDX_CLIDOOA, "Call received, Caller ID out of area."},
                      CallerIdFailureCase{0x99, "Call received, Caller ID Unknown error 153."}));

TEST_F(TelephoneCallTest, WithCallerIdUnreadableNoneIsAsked) {
    // Makes the Caller ID parameter unreadable. The channel then leaves the query out altogether,
    // and rings are counted as before.
    m_script.callerIdParameter = -1;
    ASSERT_TRUE(OpenChannel());
    Ring(2);
    ASSERT_TRUE(WaitForState(kPhoneStateRinging));
    EXPECT_EQ(fake_dialogic::CallCount("dx_gtcallid"), 0);
    EXPECT_FALSE(m_channel->HasCallerId());
}

TEST_F(TelephoneCallTest, CloseReleasesTheLineAndLetsGoOfTheRings) {
    ASSERT_TRUE(OpenChannel());
    ASSERT_TRUE(AnswerIncomingCall());
    // Closed in mid-call without a Release. The checks below do not wait, so the device must be
    // closed and both streams stopped by the time Close returns.
    m_channel->Close();
    EXPECT_FALSE(Device().open);
    EXPECT_FALSE(Device().playing);
    EXPECT_FALSE(Device().streaming);
    // The on-hook request still ends with its event, for the closed channel.
    ASSERT_TRUE(WaitForState(kPhoneStateOnHook));
    EXPECT_EQ(Device().hook, DX_ONHOOK);
    // Whatever comes later no longer touches the audio path's rings.
    m_toBoard.EnableInput();
    // On an open channel the end of a dial can restart the play. Here the trace shows that the
    // event was handled, and the checks after it show that it had no effect.
    fake_dialogic::PostEvent(m_handle, TDX_DIAL);
    ASSERT_TRUE(WaitForTrace("Event: TDX_DIAL"));
    BYTE block[16];
    // With no ring attached the read still fills the whole request, here with the silence byte
    // 0x7F.
    EXPECT_EQ(m_channel->ReadToBoardData(block, 16), 16u);
    EXPECT_EQ(block[0], 0x7F);
    // The ring is still open, as the test left it, so the closed channel did not shut it again.
    EXPECT_FALSE(ToBoardRingClosed());
}

struct TerminationCase {
    long mask;
    const char* word;
};

class TelephoneTerminationTest : public TelephoneCallTest,
                                 public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(TelephoneTerminationTest, EndsOfPlayAndRecordingAreTracedByTheirMask) {
    ASSERT_TRUE(OpenChannel());
    // The masks must be set before the events are posted, since the cause of an end is looked up
    // when its event is handled.
    fake_dialogic::SetTerminationMasks(m_handle, GetParam().mask, GetParam().mask);
    fake_dialogic::PostEvent(m_handle, TDX_PLAY);
    fake_dialogic::PostEvent(m_handle, TEC_STREAM_END);
    const std::string word = GetParam().word;
    EXPECT_TRUE(WaitForTrace("dxxxB1C1: Event TDX_PLAY ... Playback terminated due to " + word));
    EXPECT_TRUE(WaitForTrace("dxxxB1C1: Event TEC_STREAM ... Recording terminated due to " + word));
}

// The last mask, 0x3, has two bits set and is traced as unknown, not as a combination of causes.
INSTANTIATE_TEST_SUITE_P(Masks, TelephoneTerminationTest,
                         ::testing::Values(TerminationCase{TM_NORMTERM, "Normal Termination"},
                                           TerminationCase{TM_MAXDTMF, "MAXDTMF."},
                                           TerminationCase{TM_MAXSIL, "MAXSIL."},
                                           TerminationCase{TM_MAXNOSIL, "MAXNOSIL."},
                                           TerminationCase{TM_LCOFF, "LCOFF."},
                                           TerminationCase{TM_MAXTIME, "MAXTIME."},
                                           TerminationCase{TM_USRSTOP, "USER STOP."},
                                           TerminationCase{TM_EOD, "END OF DATA."},
                                           TerminationCase{TM_BARGEIN, "BARGEIN."},
                                           TerminationCase{TM_ERROR, "ERROR."},
                                           TerminationCase{0x3, "Unknown."}));

TEST_F(TelephoneCallTest, ARuntimeErrorStopsTheRecordStream) {
    ASSERT_TRUE(OpenChannel());
    ASSERT_TRUE(AnswerIncomingCall());
    // The trace gives this code in decimal, so 0x2A has to appear as 42.
    fake_dialogic::SetLastError(m_handle, 0x2A, "Firmware fault");
    fake_dialogic::PostEvent(m_handle, TDX_ERROR);
    ASSERT_TRUE(WaitForTrace(
        "dxxxB1C1: Event TDX_ERROR ... Error Msg = Firmware fault, Lasterror = 42, state = 1."));
    // Only recording stops. Play goes on and the call stays connected, so a runtime error does not
    // hang up.
    EXPECT_TRUE(WaitForStreams(true, false));
    EXPECT_EQ(m_state, kPhoneStateConnected);
}

TEST_F(TelephoneCallTest, UnknownEventsAndCodesAreOnlyTraced) {
    ASSERT_TRUE(OpenChannel());
    fake_dialogic::PostEvent(m_handle, 0x99);
    fake_dialogic::PostEvent(m_handle, TDX_CST, {3, 0, 0, 0});
    // An event of a device without a channel goes nowhere.
    fake_dialogic::PostEvent(77, TDX_SETHOOK, {1, 0, 0, 0});
    // Posted last as a marker: once its trace appears, the events before it have had their turn,
    // which gives the checks for absent effects below their meaning.
    fake_dialogic::PostEvent(m_handle, TDX_PLAY);
    EXPECT_TRUE(WaitForTrace("dxxxB1C1: Event <Unknown> ... Type: 0x99, Last Error: 0"));
    EXPECT_TRUE(WaitForTrace("dxxxB1C1: Event TDX_CST ...  Unhandled event code 3"));
    ASSERT_TRUE(WaitForTrace("Playback terminated due to"));
    int was = 0;
    int is = 0;
    // None of the events may have produced a state change.
    EXPECT_FALSE(m_channel->GetStateChange(&was, &is));
    EXPECT_FALSE(m_trace.Contains("TDX_SETHOOK"));
}

TEST_F(TelephoneCallTest, StreamsThatFailToStartAreTracedAndTheRingOpensAnyway) {
    ASSERT_TRUE(OpenChannel());
    // Made to fail only after the channel is open, so that the seize is the first to meet the
    // errors.
    fake_dialogic::FailCall("ec_stream", 0x10, "No stream");
    fake_dialogic::FailCall("dx_playiottdata", 0x10, "No play");
    m_channel->Seize();
    ASSERT_TRUE(WaitForState(kPhoneStateOffHook));
    EXPECT_TRUE(WaitForTrace("ERROR: ec_stream(): \"No stream\" (0x10)"));
    EXPECT_TRUE(WaitForTrace("ERROR: dxxxB1C1 dx_playiottdata() No play"));
    // The ring toward the board accepts audio although no play is running to drain it.
    EXPECT_FALSE(ToBoardRingClosed());
}

}  // namespace
}  // namespace telephone_test
