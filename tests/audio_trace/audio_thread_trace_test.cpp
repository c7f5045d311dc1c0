// The audio threads trace on with the trace writer held: the JACK process callback
// (through the ASIO host's buffer switch) and the transmit and receive loops keep
// running past a full queue, and once the writer goes on every kept line arrives,
// followed by the count of the lost ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_rx_filter.h"
#include "audio/audio_tx_filter.h"
#include "audio/device/asio_host.h"
#include "base/debug_print.h"
#include "base/ip_socket.h"
#include "base/ring_buffer.h"
#include "base/trace_queue.h"
#include "platform/asio/asio.h"
#include "platform/asio/asio_drivers.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/jack_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_writer_hold.h"
#include "tests/support/wait_until.h"

namespace nubrix::test {
namespace {

using trace::GetTraceQueueCounts;
using trace::kQueueSlots;
using trace::TraceQueueCounts;

constexpr auto kDeadline = std::chrono::seconds(30);

bool WaitUntil(const std::function<bool()>& done) {
    return nubrix::test::WaitUntil(done, kDeadline);
}

std::uint64_t Traced(const TraceQueueCounts& counts) {
    return counts.queued + counts.dropped;
}

std::string LossLine(std::uint64_t dropped) {
    return "Trace queue full: " + std::to_string(dropped) + " lines dropped";
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

class AudioThreadTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugPrefix("");
        ASSERT_TRUE(trace::FlushTraceQueue());
        m_output.Clear();
        m_before = GetTraceQueueCounts();
    }

    // The lines that came out, without their line ends, from those that start with one
    // of the starts or are the loss line.
    std::vector<std::string> Lines(const std::vector<std::string>& starts) const {
        std::vector<std::string> lines;
        for (std::string text : m_output.Texts()) {
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            const bool wanted =
                StartsWith(text, "Trace queue full: ") ||
                std::any_of(starts.begin(), starts.end(),
                            [&](const std::string& start) { return StartsWith(text, start); });
            if (wanted) {
                lines.push_back(text);
            }
        }
        return lines;
    }

    DebugOutputCapture m_output;
    TraceQueueCounts m_before;
};

TEST_F(AudioThreadTraceTest, TransmitAndReceiveLoopsRunOnWhileTheWriterIsHeld) {
    const std::string tx = "CAudioTxFilter::Thread: ";
    const std::string rx = "CAudioRxFilter::Thread: ";
    TraceQueueCounts held;
    std::size_t writtenDirectly = 0;
    {
        CTraceWriterHold hold;
        // Unconfigured, both loops trace a wait line on every turn.
        auto transmit = std::make_unique<CAudioTxFilter>();
        auto receive = std::make_unique<CAudioRxFilter>();
        ASSERT_TRUE(WaitUntil(
            [&] { return GetTraceQueueCounts().dropped - m_before.dropped > 2 * kQueueSlots; }));
        // A loop that waited on the trace would never see its stop.
        transmit.reset();
        receive.reset();
        held = GetTraceQueueCounts();
        EXPECT_EQ(held.written, m_before.written);
        EXPECT_EQ(held.queued - m_before.queued, kQueueSlots);
        // Only what went the direct way (a line traced before the priority was set).
        writtenDirectly = m_output.Texts().size();
    }
    ASSERT_TRUE(trace::FlushTraceQueue());

    std::vector<std::string> queued = m_output.Texts();
    queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(writtenDirectly));
    ASSERT_EQ(queued.size(), kQueueSlots + 1);
    for (std::size_t i = 0; i < kQueueSlots; ++i) {
        ASSERT_TRUE(StartsWith(queued[i], tx) || StartsWith(queued[i], rx)) << queued[i];
    }
    EXPECT_EQ(queued.back(), LossLine(held.dropped - m_before.dropped) + "\n");

    // Each loop's entry line comes before its wait lines, whichever way it went.
    const std::vector<std::string> lines = Lines({tx, rx});
    for (const std::string& loop : {tx, rx}) {
        SCOPED_TRACE(loop);
        const auto firstWait = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
            return StartsWith(line, loop + "Wait: ");
        });
        ASSERT_NE(firstWait, lines.end());
        EXPECT_EQ(
            std::find_if(firstWait, lines.end(),
                         [&](const auto& line) { return StartsWith(line, loop + "Entry: "); }),
            lines.end());
    }
    EXPECT_EQ(GetTraceQueueCounts().written - m_before.written, kQueueSlots);
}

// Two interfaces' filters: each filter thread's lines carry its own interface's tag,
// whichever interface set up its audio last; the other threads carry the global one.
TEST_F(AudioThreadTraceTest, FilterThreadsCarryTheirOwnInterfacesTag) {
    auto backend = coreaudio::InstallScriptedAudioBackend();
    CIpSocket socket;
    ASSERT_EQ(socket.OpenUdp("127.0.0.1", 0, "127.0.0.1", 9), 0);
    auto alice = std::make_unique<CAudioRxFilter>();
    auto bob = std::make_unique<CAudioTxFilter>();
    alice->SetDebugInfo(1, "{alice}: ", nullptr);
    bob->SetDebugInfo(1, "{bob}: ", nullptr);
    DebugPrint("after both set-ups");
    alice->SetSocket(&socket);
    alice->SetEncodedAudioFormat(1, 2, 16000);
    alice->SetAudioCodec(0);
    // Lines traced before a filter's set-up carry no tag; none carries the other's.
    const std::string configured = "{alice}: CAudioRxFilter::Thread: AudioSocket: ";
    const std::string bobWaits = "{bob}: CAudioTxFilter::Thread: Wait: ";
    ASSERT_TRUE(WaitUntil([&] {
        trace::FlushTraceQueue();
        return m_output.Contains(configured) && m_output.Contains(bobWaits);
    }));
    alice.reset();
    bob.reset();
    socket.Close();
    coreaudio::SetAudioBackend(nullptr);
    ASSERT_TRUE(trace::FlushTraceQueue());
    for (const std::string& text : m_output.Texts()) {
        if (text.find("CAudioRxFilter::Thread: ") != std::string::npos) {
            EXPECT_FALSE(StartsWith(text, "{bob}: ")) << text;
        }
        if (text.find("CAudioTxFilter::Thread: ") != std::string::npos) {
            EXPECT_FALSE(StartsWith(text, "{alice}: ")) << text;
        }
    }
    EXPECT_TRUE(m_output.Contains("{bob}: after both set-ups\n"));
}

// The driver as the registry lists it, its JACK client named for this process.
class JackSwitchTraceTest : public AudioThreadTraceTest {
protected:
    void SetUp() override {
        AudioThreadTraceTest::SetUp();
        ASSERT_TRUE(m_server.IsRunning()) << m_server.Log();
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        DeleteAsioDriverList();
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\JACK"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("Path", NUBRIX_JACK_ASIO_LIBRARY), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("ClientName", "nubrix-trace-" + std::to_string(getpid())),
                  ERROR_SUCCESS);
        ASSERT_TRUE(m_host.CreateDriverList());
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "JACK server log:\n" << m_server.Log();
        }
        DeleteAsioDriverList();
        registry::ResetStoreLocation();
    }

    static ASIOSamples SamplePosition() {
        ASIOSamples position = 0;
        ASIOTimeStamp time = 0;
        ASIOGetSamplePosition(&position, &time);
        return position;
    }

    CJackServer m_server{48000, 128};
    TempDir m_dir;
    CAsioHost m_host;
};

TEST_F(JackSwitchTraceTest, TheProcessCallbackRunsOnWhileTheWriterIsHeld) {
    const std::string refused = "Transmit: Input disabled ...  Discarding data.";
    CRingBuffer transmit(65536, "Transmit");
    transmit.DisableInput();  // every switch's input write is refused and traced
    m_host.LoadDriver("JACK");
    m_host.StartDriver();
    TraceQueueCounts held;
    {
        CTraceWriterHold hold;
        ASSERT_EQ(m_host.SetStreamingRingBuffer("in_1", &transmit), 0);
        ASSERT_TRUE(WaitUntil([&] {
            return GetTraceQueueCounts().dropped - m_before.dropped > kQueueSlots;
        })) << Traced(GetTraceQueueCounts()) - Traced(m_before);
        // Still switching with the queue full: a period's samples after another.
        const ASIOSamples full = SamplePosition();
        const std::uint64_t tracedAtFull = Traced(GetTraceQueueCounts());
        ASSERT_TRUE(WaitUntil([&] {
            return SamplePosition() >= full + 10 * 128 &&
                   Traced(GetTraceQueueCounts()) >= tracedAtFull + 10;
        }));
        m_host.SetStreamingRingBuffer("in_1", nullptr);
        m_host.StopDriver();
        held = GetTraceQueueCounts();
        EXPECT_EQ(held.written, m_before.written);
        EXPECT_EQ(held.queued - m_before.queued, kQueueSlots);
    }
    ASSERT_TRUE(trace::FlushTraceQueue());
    m_host.UnloadDriver();

    const std::vector<std::string> lines = Lines({refused});
    std::vector<std::string> expected(kQueueSlots, refused);
    expected.push_back(LossLine(held.dropped - m_before.dropped));
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace nubrix::test
