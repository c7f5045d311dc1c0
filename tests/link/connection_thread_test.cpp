/*
 * Runs the connection thread against a test server over loopback TCP and checks the framing in
 * both directions, the ways a connection ends, the keep-alive and receive time-out, and what wakes
 * the thread. A typical test calls Start, acts through m_server or m_handler, and waits for a
 * message, a trace line or a disconnect before it checks the state. Tests of exact limits run on
 * the driven clock, which moves only when they advance it. LetPassesRun then gives the thread real
 * time to react, so that a check for nothing happening has some weight.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/debug_print.h"
#include "base/tcp_frame.h"
#include "link/server_messages.h"
#include "platform/win32/time.h"
#include "tests/link/connection_fixture.h"

namespace nubrix::test {
namespace {

using ConnectionThreadTest = ConnectionFixture;

// Takes ints so that a value such as 0xAA can stand in the braces, where a list of signed char
// would reject it as narrowing. Each value is cut to its low 8 bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// ---- received frames --------------------------------------------------------------

struct DeliveryCase {
    const char* name;
    std::vector<std::size_t> cuts;  // where the two frames' bytes are split
};

class FrameDeliveryTest : public ConnectionFixture,
                          public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(FrameDeliveryTest, FramesReachTheHandlerWholeAndInOrder) {
    Start();
    const std::string first = BuildFrame(1001, 7, "abcdefgh");
    const std::string second = BuildFrame(4000, 0, "");
    ASSERT_TRUE(m_server.SendSplit(first + second, GetParam().cuts));
    ASSERT_TRUE(m_handler.WaitForMessages(2));
    // Leaves time for a frame delivered twice to show up; without it the count of exactly 2 could
    // be checked too early.
    LetPassesRun(50);
    const std::vector<Frame> messages = m_handler.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, 1001);
    EXPECT_EQ(messages[0].parameter, 7);
    EXPECT_EQ(messages[0].payload, "abcdefgh");
    EXPECT_EQ(messages[1].id, 4000);
    EXPECT_EQ(messages[1].payload, "");
    EXPECT_TRUE(m_handler.IsConnected());
}

// The first frame is a 16-byte header, 8 payload bytes and a 4-byte stop marker, 28 bytes in all;
// the second has no payload and takes 20. So cut 7 falls in the first header, 26 in the stop
// marker at offsets 24 to 27, and 28 between the frames, while 30 and 40 fall in the second
// header, at offsets 28 to 43.
INSTANTIATE_TEST_SUITE_P(
    Splits, FrameDeliveryTest,
    ::testing::Values(DeliveryCase{"OneReceive", {}}, DeliveryCase{"InsideFirstHeader", {7}},
                      DeliveryCase{"AfterFirstHeader", {16}},
                      DeliveryCase{"InsideStopMarker", {26}},
                      DeliveryCase{"BetweenFramesAndInsideSecond", {28, 30, 40}},
                      DeliveryCase{"ByteByByteHeader", {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection thread's lines carry the tag of the interface it serves, not the
// global prefix of the interface that set up its audio last.
TEST_F(ConnectionThreadTest, LinesCarryTheTagOfTheInterfaceServed) {
    // The global prefix is set before the thread starts, so that a line using it by mistake would
    // show {other}. It is cleared right after Start because it is global and would otherwise reach
    // the lines of later tests.
    SetDebugPrefix("{other}: ");
    m_handler.SetTraceTag("{desk}: ");
    Start();
    SetDebugPrefix("");
    EXPECT_TRUE(m_capture.Contains("{desk}: [127.0.0.1:"));
    EXPECT_FALSE(m_capture.Contains("{other}: ["));
}

TEST_F(ConnectionThreadTest, FrameOfTheWholeBufferIsAccepted) {
    Start();
    // Header and stop marker take 16 + 4 = 20 bytes, so the whole frame is exactly as long as the
    // thread's buffer. A size check that refused equality would fail here.
    const std::string payload(CConnectionThread::kDefaultBufferSize - 20, 'x');
    ASSERT_TRUE(m_server.Send(2005, payload));
    ASSERT_TRUE(m_handler.WaitForMessages(1, 5000));
    EXPECT_EQ(m_handler.Messages()[0].payload.size(), payload.size());
}

// A bad frame throws away everything buffered with it; the next frame is read again.
struct FramingErrorCase {
    const char* name;
    std::string bytes;
    const char* trace;
};

class FramingErrorTest : public ConnectionFixture,
                         public ::testing::WithParamInterface<FramingErrorCase> {};

TEST_P(FramingErrorTest, DiscardsAllBufferedBytesAndStaysUp) {
    Start();
    ASSERT_TRUE(m_server.SendRaw(GetParam().bytes));
    // The good frame may go out only after the error has been traced. Sent earlier, it could
    // already be buffered behind the bad bytes and be discarded with them, and the wait below
    // would fail.
    ASSERT_TRUE(WaitForTrace(GetParam().trace)) << GetParam().trace;
    ASSERT_TRUE(m_server.Send(1005, "12345678"));
    ASSERT_TRUE(m_handler.WaitForMessages(1));
    LetPassesRun(50);
    const std::vector<Frame> messages = m_handler.Messages();
    // Exactly one message: frames 1 and 2 of kTwoGoodFrames are well formed, but where they follow
    // the bad frame they must be lost with it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 1005);
    EXPECT_TRUE(m_handler.IsConnected());
}

// 42 bytes.
const std::string kTwoGoodFrames = BuildFrame(1, 0, "ab") + BuildFrame(2, 0, "");

// The counts in the traces cover everything buffered, not just the bad frame: 20 + 42 = 62 bytes,
// and 24 + 42 = 66 where the bad frame has a 4-byte payload. In Size19 the frame really has 20
// bytes and only its size field says 19, one below the smallest size accepted. The -5 must be
// printed as a negative number, so the size field is treated as signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingErrorTest,
    ::testing::Values(
        FramingErrorCase{"BadStartMarkerBeforeTwoFrames",
                         BuildRawFrame(0x12345678u, 20, 3, 0, "", kStopMarker) + kTwoGoodFrames,
                         "Message Start Marker invalid ... Discarding 62 bytes"},
        FramingErrorCase{"Size19", BuildRawFrame(kStartMarker, 19, 3, 0, "", kStopMarker),
                         "Message size invalid ... Message ID: 3, Message Size: 19, Bytes to "
                         "Process: 20"},
        FramingErrorCase{
            "SizeAboveBuffer",
            BuildRawFrame(kStartMarker, 100001, 9, 0, "", kStopMarker) + kTwoGoodFrames,
            "Message size invalid ... Message ID: 9, Message Size: 100001, Bytes "
            "to Process: 62"},
        FramingErrorCase{"NegativeSize", BuildRawFrame(kStartMarker, -5, 9, 0, "", kStopMarker),
                         "Message Size: -5"},
        FramingErrorCase{
            "BadStopMarkerBeforeFrame",
            BuildRawFrame(kStartMarker, 24, 9, 0, "abcd", 0x11111111u) + kTwoGoodFrames,
            "Message Stop Marker invalid ... Discarding 66 bytes"},
        FramingErrorCase{"Garbage", std::string(40, '\x5A'), "Message Start Marker invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lower bound of the size check, one above the rejected Size19 case: a header and a stop
// marker with nothing between them are a complete message, delivered without an error line.
TEST_F(ConnectionThreadTest, EmptyFrameOfSize20IsAMessage) {
    Start();
    ASSERT_TRUE(m_server.SendRaw(BuildRawFrame(kStartMarker, 20, 1002, 0, "", kStopMarker)));
    ASSERT_TRUE(m_handler.WaitForMessages(1));
    EXPECT_EQ(m_handler.Messages()[0].id, 1002);
    EXPECT_FALSE(m_capture.Contains("ERROR"));
}

// ---- sent frames ------------------------------------------------------------------

TEST_F(ConnectionThreadTest, QueuedMessagesLeaveByteForByteInOrder) {
    Start();
    const auto info = WriteInfoRequest(APPLICATION_IDENTIFIER);
    const auto block = WriteBlockRequest(APPLICATION_IDENTIFIER, 2, 0x0102);
    // Both messages are queued by one action in one pass, before the queue is packed, so this also
    // covers two frames packed together.
    m_handler.OnNextPass([&](CConnectionHandler& handler) {
        QueueServerMessage(handler.GetSendQueue(), APPLICATION_INFO_REQUEST, info.data(),
                           info.size());
        QueueServerMessage(handler.GetSendQueue(), APPLICATION_COMPONENT_BLOCK_REQUEST,
                           block.data(), block.size());
    });
    ASSERT_TRUE(m_server.Expect(APPLICATION_INFO_REQUEST));
    ASSERT_TRUE(m_server.Expect(APPLICATION_COMPONENT_BLOCK_REQUEST));
    // Each frame is start marker, size, four zero bytes, id, parameter, payload and stop marker,
    // with numbers sent low byte first. The first has a 4-byte payload, so its size is 20 + 4 = 24
    // (0x18) and its id is 3. The second adds the 16-bit values 2 and 0x0102, sent as 02 00 02 01,
    // which makes 28 (0x1C), with id 7. RawReceived also holds keep-alives, so one sent in between
    // would fail the comparison.
    EXPECT_EQ(m_server.RawReceived(),
              Bytes({0x55, 0xAA, 0x00, 0xFF, 0x18, 0,    0,    0,    0,    0,    0,    0,
                     0x03, 0x00, 0x00, 0x00, 0xED, 0xC6, 0x71, 0x80, 0xFF, 0x00, 0xAA, 0x55}) +
                  Bytes({0x55, 0xAA, 0x00, 0xFF, 0x1C, 0,    0,    0,    0,    0,
                         0,    0,    0x07, 0x00, 0x00, 0x00, 0xED, 0xC6, 0x71, 0x80,
                         0x02, 0x00, 0x02, 0x01, 0xFF, 0x00, 0xAA, 0x55}));
    EXPECT_TRUE(m_server.Failures().empty());
}

TEST_F(ConnectionThreadTest, CloseRequestSendsWhatThatPassPackedThenEnds) {
    Start();
    // The message and the close request come from the same pass, on the connection thread itself.
    // The message must still reach the server, so the close may take effect only after that pass
    // has packed and sent its queue.
    m_handler.OnNextPass([](CConnectionHandler& handler) {
        const auto voice = WriteVoiceActivity(true);
        QueueServerMessage(handler.GetSendQueue(), VOICE_ACTIVITY_NOTIFICATION, voice.data(),
                           voice.size());
        handler.RequestClose();
    });
    Frame frame;
    ASSERT_TRUE(m_server.Expect(VOICE_ACTIVITY_NOTIFICATION, &frame));
    EXPECT_EQ(frame.payload, Bytes({1}));
    ASSERT_TRUE(m_server.WaitForClientClose());
    ASSERT_TRUE(WaitForDisconnect());
    EXPECT_TRUE(m_capture.Contains("Closing connection by request of Client Handler !"));
    EXPECT_EQ(m_handler.GetSessionState(), SESSION_STATE_IDLE);
    // The request has to be cleared when the connection ends, or it could carry over to the next
    // connection of the same handler.
    EXPECT_FALSE(m_handler.IsCloseRequested());
}

// ---- end of the connection --------------------------------------------------------

struct PeerEndCase {
    const char* name;
    // True makes the server end with a reset, which a Windows receive reports as error 10054,
    // WSAECONNRESET; false makes it close in order.
    bool reset;
};

class PeerEndTest : public ConnectionFixture, public ::testing::WithParamInterface<PeerEndCase> {};

TEST_P(PeerEndTest, EndsTheConnectionAndDetachesTheHandler) {
    Start();
    // Read before the server ends the connection, so that the + 1 below stands for this connection
    // alone.
    const std::uint32_t endedBefore = m_handler.GetEndedConnectionCount();
    if (GetParam().reset) {
        m_server.Reset();
    } else {
        m_server.Close();
    }
    ASSERT_TRUE(WaitForDisconnect());
    ASSERT_TRUE(WaitForTrace("Connection thread terminated"));
    EXPECT_FALSE(m_handler.IsConnected());
    EXPECT_EQ(m_handler.GetEndedConnectionCount(), endedBefore + 1);
    EXPECT_EQ(m_handler.Disconnects(), 1);
    // Only a reset is an error; the peer closing in order ends the connection silently.
    EXPECT_EQ(m_capture.Contains("Socket receive error: 10054"), GetParam().reset);
    EXPECT_FALSE(m_capture.Contains("Closing connection due to communication timeout!"));
}

INSTANTIATE_TEST_SUITE_P(Ends, PeerEndTest,
                         ::testing::Values(PeerEndCase{"Orderly", false},
                                           PeerEndCase{"Abrupt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionThreadTest, PeerClosingBeforeTheFirstPassIsStillSeenAsEnded) {
    // The steps of Start are written out here because the server has to close before the thread is
    // started. Start would also wait until the handler is seen connected, a state that may be over
    // too soon to be seen.
    ASSERT_EQ(m_socket.OpenTcpClient("127.0.0.2", 0, TestServer::kAddress, m_server.Port()), 0);
    ASSERT_TRUE(m_server.Accept());
    m_server.Close();
    const std::uint32_t endedBefore = m_handler.GetEndedConnectionCount();
    m_thread = std::make_unique<CConnectionThread>(&m_socket, &m_handler,
                                                   CConnectionThread::kDefaultBufferSize);
    ASSERT_TRUE(m_thread->Start());
    // What a starter's wait does: stop when connected or when a connection has ended.
    while (!m_handler.IsConnected() && m_handler.GetEndedConnectionCount() == endedBefore) {
        Sleep(1);
    }
    ASSERT_TRUE(WaitForDisconnect());
    EXPECT_EQ(m_handler.GetEndedConnectionCount(), endedBefore + 1);
}

TEST_F(ConnectionThreadTest, WithoutBuffersTheHandlerIsDetachedRightAfterTheAttach) {
    ASSERT_EQ(m_socket.OpenTcpClient("127.0.0.2", 0, TestServer::kAddress, m_server.Port()), 0);
    ASSERT_TRUE(m_server.Accept());
    // With a buffer size of 0 the thread still starts and attaches the handler, then ends without
    // the line that Start waits for, which is why Start is not used. The end must look like any
    // other to the handler: one disconnect, one ended connection.
    m_thread = std::make_unique<CConnectionThread>(&m_socket, &m_handler, 0);
    ASSERT_TRUE(m_thread->Start());
    ASSERT_TRUE(WaitForDisconnect());
    ASSERT_TRUE(WaitForTrace("Connection thread terminated"));
    EXPECT_TRUE(m_thread->IsEnded());
    EXPECT_FALSE(m_capture.Contains("Connection thread started"));
    EXPECT_EQ(m_handler.GetEndedConnectionCount(), 1u);
    EXPECT_TRUE(m_server.WaitForClientClose());  // the socket was closed all the same
}

// ---- keep-alive and time-out on the driven clock ------------------------------------

TEST_F(ConnectionThreadTest, KeepAliveLeavesAfter1250MsWithoutSending) {
    Start(/*drive=*/true);
    // One short of the interval, so nothing may be sent yet; the single millisecond added later
    // reaches 1250 and makes the keep-alive due.
    nubrix::win32::AdvanceTickCount(1249);
    LetPassesRun();
    EXPECT_TRUE(m_server.KeepAlives().empty());
    nubrix::win32::AdvanceTickCount(1);
    ASSERT_TRUE(m_server.WaitForKeepAlives(1, 2000));
    EXPECT_EQ(m_server.KeepAlives()[0].timeoutMs, 3500);
    // RawReceived holds all bytes since the connect, so the keep-alive is the first and only thing
    // sent: a frame without payload, with id 0xFFFF and the time-out in the parameter field.
    EXPECT_EQ(m_server.RawReceived(), BuildFrame(0xFFFF, 3500, ""));
    // The next one waits for another full interval.
    nubrix::win32::AdvanceTickCount(1249);
    LetPassesRun();
    EXPECT_EQ(m_server.KeepAlives().size(), 1u);
    nubrix::win32::AdvanceTickCount(1);
    ASSERT_TRUE(m_server.WaitForKeepAlives(2, 2000));
    EXPECT_TRUE(m_handler.IsConnected());
}

TEST_F(ConnectionThreadTest, SentMessageDelaysTheKeepAlive) {
    Start(/*drive=*/true);
    // The message leaves at 1000 and restarts the interval. At 2000 only 1000 ms have passed since
    // then, so no keep-alive may have left; 250 more make 1250 and it is due. Expect has to
    // succeed before the clock moves on, or the message might be sent at 2000 and the last step
    // would fall short.
    nubrix::win32::AdvanceTickCount(1000);
    m_handler.OnNextPass([](CConnectionHandler& handler) {
        QueueServerMessage(handler.GetSendQueue(), CALLER_ID_NOTIFICATION_OFF, nullptr, 0);
    });
    ASSERT_TRUE(m_server.Expect(CALLER_ID_NOTIFICATION_OFF));
    nubrix::win32::AdvanceTickCount(1000);
    LetPassesRun();
    EXPECT_TRUE(m_server.KeepAlives().empty());
    nubrix::win32::AdvanceTickCount(250);
    ASSERT_TRUE(m_server.WaitForKeepAlives(1, 2000));
}

struct TimeoutCase {
    const char* name;
    int announcedMs;  // a keep-alive from the server first; -1 none
    DWORD silentMs;   // the receive time-out in force
};

class ReceiveTimeoutTest : public ConnectionFixture,
                           public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ReceiveTimeoutTest, ClosesAfterTheTimeOutWithoutReceiving) {
    Start(/*drive=*/true);
    const TimeoutCase& c = GetParam();
    if (c.announcedMs >= 0) {
        ASSERT_TRUE(m_server.SendKeepAlive(static_cast<std::uint16_t>(c.announcedMs)));
        // The thread must have adopted the announced value before the clock jumps. In Adopted5000
        // the first step goes to 4999, which would close the connection if the initial 3500 were
        // still in force.
        ASSERT_TRUE(WaitForTrace("Received Keep Alive ... Auto Disconnect Check Time: " +
                                 std::to_string(c.announcedMs)));
    }
    nubrix::win32::AdvanceTickCount(c.silentMs - 1);
    LetPassesRun();
    EXPECT_TRUE(m_handler.IsConnected());
    EXPECT_EQ(m_handler.Disconnects(), 0);
    nubrix::win32::AdvanceTickCount(1);
    ASSERT_TRUE(WaitForDisconnect());
    EXPECT_TRUE(m_capture.Contains("Closing connection due to communication timeout!"));
    EXPECT_TRUE(m_server.WaitForClientClose());
    // The keep-alives sent on the way announce the time-out in force.
    for (const ReceivedKeepAlive& keepAlive : m_server.KeepAlives()) {
        EXPECT_EQ(keepAlive.timeoutMs, c.silentMs);
    }
}

// One announced value is above the initial 3500 and one below, so a thread that kept the larger or
// the smaller of the two would fail one of the cases.
INSTANTIATE_TEST_SUITE_P(Timeouts, ReceiveTimeoutTest,
                         ::testing::Values(TimeoutCase{"Initial3500", -1, 3500},
                                           TimeoutCase{"Adopted5000", 5000, 5000},
                                           TimeoutCase{"Adopted2000", 2000, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionThreadTest, AdoptedTimeOutIsAnnouncedInTheNextKeepAlive) {
    Start(/*drive=*/true);
    ASSERT_TRUE(m_server.SendKeepAlive(5000));
    ASSERT_TRUE(WaitForTrace("Auto Disconnect Check Time: 5000"));
    nubrix::win32::AdvanceTickCount(1250);
    ASSERT_TRUE(m_server.WaitForKeepAlives(1, 2000));
    EXPECT_EQ(m_server.KeepAlives()[0].timeoutMs, 5000);
    EXPECT_TRUE(m_handler.Messages().empty());  // keep-alives stay with the thread
}

TEST_F(ConnectionThreadTest, ValidHeaderOfAnIncompleteFrameCountsAsTraffic) {
    Start(/*drive=*/true);
    nubrix::win32::AdvanceTickCount(3000);
    const std::string frame = BuildFrame(1001, 0, std::string(92, 'n'));
    // Only the 16-byte header of a frame of 16 + 92 + 4 = 112 bytes is sent. The limit is 3500, so
    // 6000 ms of silence would end the connection, while 3000 since the header does not. The pause
    // after it lets the thread read the header before the clock moves; read later, it would come
    // after the limit had run out.
    ASSERT_TRUE(m_server.SendRaw(frame.substr(0, 16)));
    LetPassesRun();
    nubrix::win32::AdvanceTickCount(3000);  // 6000 since the start, 3000 since the header
    LetPassesRun();
    EXPECT_TRUE(m_handler.IsConnected());
    ASSERT_TRUE(m_server.SendRaw(frame.substr(16)));
    ASSERT_TRUE(m_handler.WaitForMessages(1));
}

TEST_F(ConnectionThreadTest, AnnouncedTimeOutZeroClosesAtOnce) {
    Start();
    // Zero does not switch the check off: it is adopted like any other value, and the connection
    // times out without the clock having to be stepped.
    ASSERT_TRUE(m_server.SendKeepAlive(0));
    ASSERT_TRUE(WaitForDisconnect());
    EXPECT_TRUE(m_capture.Contains("Closing connection due to communication timeout!"));
}

// ---- real time ------------------------------------------------------------------

TEST_F(ConnectionThreadTest, AutoKeepAlivesOfTheServerKeepTheConnectionUp) {
    // Three keep-alives from the client, 1250 ms apart, take about 3750 ms, which is past the 3500
    // limit. The connection lasts that long only if the thread counts the server's keep-alives as
    // traffic.
    m_server.SetAutoKeepAlive(true, 3500);
    Start();
    // Past the 3500 ms time-out on real time, both ends only exchanging keep-alives.
    ASSERT_TRUE(m_server.WaitForKeepAlives(3, 6000));
    EXPECT_TRUE(m_handler.IsConnected());
    EXPECT_EQ(m_handler.Disconnects(), 0);
    EXPECT_TRUE(m_server.Failures().empty());
}

// ---- what ends the thread's wait, on real time ------------------------------------

// The connection sleeps between passes: a handler without timers sees a pass when a
// frame arrives, a message is posted, a close is asked for or a keep-alive is due,
// and an idle connection costs a few passes a second instead of a hundred.
enum class WakeSource { kFrame, kPostedMessage, kClose, kKeepAliveDeadline };

struct WakeCase {
    const char* name;
    WakeSource source;
};

class ConnectionWakeTest : public ConnectionFixture,
                           public ::testing::WithParamInterface<WakeCase> {};

TEST_P(ConnectionWakeTest, EndsTheWaitAndIsCounted) {
    // A minute is far longer than the test runs, so the handler's timers cannot be what ends a
    // wait. It is set before Start so that the first waits use it too.
    m_handler.SetTimerWaitMs(60000);
    Start();
    // Settled: the first passes are behind.
    LetPassesRun(100);
    // The counts run on from the start of the thread, so each case compares with this reading
    // instead of with zero.
    const CConnectionThread::WakeCounts before = m_thread->GetWakeCounts();
    switch (GetParam().source) {
        case WakeSource::kFrame:
            ASSERT_TRUE(m_server.Send(1001, "x"));
            ASSERT_TRUE(m_handler.WaitForMessages(1));
            EXPECT_GT(m_thread->GetWakeCounts().readable, before.readable);
            break;
        case WakeSource::kPostedMessage:
            // Queued straight from the test thread, not through OnNextPass, whose own Wake would
            // hide a queue that fails to wake the thread.
            QueueServerMessage(m_handler.GetSendQueue(), CALLER_ID_NOTIFICATION_OFF, nullptr, 0);
            ASSERT_TRUE(m_server.Expect(CALLER_ID_NOTIFICATION_OFF));
            EXPECT_GT(m_thread->GetWakeCounts().signal, before.signal);
            break;
        case WakeSource::kClose:
            m_handler.RequestClose();
            ASSERT_TRUE(WaitForDisconnect());
            EXPECT_GT(m_thread->GetWakeCounts().signal, before.signal);
            // The connection is gone, so the idle check and the final IsConnected below do not
            // apply.
            return;
        case WakeSource::kKeepAliveDeadline:
            ASSERT_TRUE(m_server.WaitForKeepAlives(1, 5000));
            EXPECT_GT(m_thread->GetWakeCounts().deadline, before.deadline);
            break;
    }
    // Idle for a second: the keep-alive's deadline at most, never a 10 ms rhythm.
    const CConnectionThread::WakeCounts settled = m_thread->GetWakeCounts();
    LetPassesRun(1000);
    const CConnectionThread::WakeCounts after = m_thread->GetWakeCounts();
    // With keep-alives 1250 ms apart, about one deadline falls in this second, so 4 leaves some
    // slack, while a pass every 10 ms would count about 100.
    EXPECT_LE((after.readable + after.signal + after.deadline) -
                  (settled.readable + settled.signal + settled.deadline),
              4u);
    // The server sends no keep-alives here, so the 3500 limit is running. Even the keep-alive case
    // needs only about 1250 + 1000 = 2250 ms from the start to this point.
    EXPECT_TRUE(m_handler.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Sources, ConnectionWakeTest,
                         ::testing::Values(WakeCase{"Frame", WakeSource::kFrame},
                                           WakeCase{"PostedMessage", WakeSource::kPostedMessage},
                                           WakeCase{"Close", WakeSource::kClose},
                                           WakeCase{"KeepAliveDeadline",
                                                    WakeSource::kKeepAliveDeadline}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nubrix::test
