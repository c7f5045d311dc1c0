// What ends the transmit thread's wait: a packet the endpoint makes ready, frames the
// ring's producer writes, a stop, an audio stop request, the keep-alive time; and that
// an idle stream sleeps instead of polling. The multimedia clock is the real one here:
// a driven clock moves without waking anyone. Each check acts while the thread is
// blocked in its wait, whose deadline (the keep-alive) is a second away, and takes the
// best of a few rounds, so a loaded machine cannot fail it.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "base/ip_socket.h"
#include "tests/audio_path/tx_test_support.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"

namespace nubrix::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 16000;
constexpr const char* kMicrophone = "Scripted Microphone";
constexpr const char* kTelephone = "Dialogic Telephone Interface";
constexpr int kRounds = 3;
// Half the keep-alive time: a wait that only its deadline ended would take longer.
constexpr auto kPrompt = std::chrono::milliseconds(500);
// An idle thread that polled every millisecond would switch about a thousand times
// between two keep-alives.
constexpr long kIdleSwitchLimit = 50;

std::set<int> Tasks() {
    std::set<int> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        tasks.insert(std::stoi(entry.path().filename().string()));
    }
    return tasks;
}

std::string TaskFile(int tid, const char* name) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system call the task is blocked in; -1 while it runs.
long BlockedSyscall(int tid) {
    const std::string text = TaskFile(tid, "syscall");
    if (text.empty() || text.rfind("running", 0) == 0) {
        return -1;
    }
    return std::stol(text);
}

long VoluntarySwitches(int tid) {
    std::istringstream lines(TaskFile(tid, "status"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

struct Params {
    const char* title;
    const char* input;
    bool endpointSignals;  // else the scripted backend refuses SetEventHandle
};

class TxWaitTest : public ::testing::TestWithParam<Params> {
protected:
    void SetUp() override {
        m_backend = coreaudio::InstallScriptedAudioBackend();
        if (!GetParam().endpointSignals) {
            m_backend->SetEventHandleResult(E_NOTIMPL);
        }
        coreaudio::ScriptedEndpoint endpoint;
        endpoint.id = "mic";
        endpoint.flow = eCapture;
        endpoint.friendlyName = kMicrophone;
        endpoint.channels = 1;
        endpoint.rate = kRate;
        m_backend->AddEndpoint(endpoint);
        ASSERT_EQ(m_socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", m_server.Port()), 0);
    }
    void TearDown() override {
        m_filter.reset();
        coreaudio::SetAudioBackend(nullptr);
    }

    bool RingMode() const { return std::string(GetParam().input) == kTelephone; }

    // PCM of 20 ms, one frame a datagram; the new thread is the filter's.
    void StartFilter(WORD silenceMs) {
        const std::set<int> before = Tasks();
        m_filter = std::make_unique<CAudioTxFilter>();
        std::vector<int> started;
        for (const int task : Tasks()) {
            if (before.count(task) == 0) {
                started.push_back(task);
            }
        }
        ASSERT_EQ(started.size(), 1u);
        m_tid = started.front();
        m_filter->SetNativeAudioFormat(0, 1, 2, kRate);
        m_filter->SetInputDeviceName(GetParam().input);
        m_filter->SetSocket(&m_socket);
        m_filter->SetEncodedAudioFormat(1, 2, kRate);
        m_filter->SetSilenceSuppressionTime(silenceMs);
        m_filter->SetVadTime(0);
        m_filter->SetFramesPerPacket(1, 1);
        CAudioCodecChannel* codec = nullptr;
        m_filter->SetAudioCodec(AUDIO_CODEC_PCM_20MS, &codec);
        m_filter->SetClientId(5);
    }

    // One frame of tone or silence from the input; in ring mode once the ring takes it.
    void Produce(bool tone = true) {
        std::vector<float> frame =
            tone ? ToneSamples(kRate / 50, kRate, m_phase) : std::vector<float>(kRate / 50, 0.0f);
        if (!RingMode()) {
            m_backend->QueueCapturePacket("mic", std::move(frame));
            return;
        }
        std::vector<short> samples;
        for (const float value : frame) {
            samples.push_back(static_cast<short>(value * 32767.0f));
        }
        CRingBuffer* ring = nullptr;
        m_filter->GetRingBuffer(&ring);
        // Until the thread enables the ring's input, writes are dropped; once taken, the
        // frame may already be read.
        const int before = ring->GetCount();
        const DWORD readBefore = BytesRead();
        ASSERT_TRUE(PollUntil([&] {
            ring->Write(samples.data(), static_cast<int>(samples.size() * 2));
            return ring->GetCount() != before || BytesRead() != readBefore;
        }));
    }

    DWORD BytesRead() const {
        DWORD before = 0, encoded = 0, after = 0;
        m_filter->GetStatistics(&before, &encoded, &after);
        return before;
    }

    ReceivedDatagram Next(Clock::time_point* at = nullptr) {
        ReceivedDatagram datagram;
        EXPECT_TRUE(ReceiveDatagram(m_server, &datagram, 10000)) << "no datagram";
        if (at != nullptr) {
            *at = Clock::now();
        }
        return datagram;
    }

    // The first frame out, so that the thread streams; its datagram restarts the
    // keep-alive time.
    void Stream() {
        Produce();
        const ReceivedDatagram first = Next();
        ASSERT_EQ(first.kind, AudioDatagramKind::kAudio);
        ASSERT_EQ(first.subFrames.size(), 1u);
        m_ids.push_back(first.subFrames[0].packetId);
    }

    void WaitUntilBlocked() {
        ASSERT_TRUE(PollUntil([&] { return BlockedSyscall(m_tid) == SYS_ppoll; }))
            << TaskFile(m_tid, "syscall");
    }

    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    UdpPeer m_server{"127.0.0.1"};
    CIpSocket m_socket;
    std::unique_ptr<CAudioTxFilter> m_filter;
    int m_tid = -1;
    double m_phase = 0.0;
    std::vector<WORD> m_ids;
};

TEST_P(TxWaitTest, FrameReadyWhileWaitingLeavesAtOnce) {
    StartFilter(0);
    Stream();
    auto best = Clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        WaitUntilBlocked();
        const Clock::time_point ready = Clock::now();
        Produce();
        Clock::time_point arrived;
        const ReceivedDatagram datagram = Next(&arrived);
        ASSERT_EQ(datagram.kind, AudioDatagramKind::kAudio);
        ASSERT_EQ(datagram.subFrames.size(), 1u);
        m_ids.push_back(datagram.subFrames[0].packetId);
        best = std::min(best, arrived - ready);
    }
    EXPECT_LT(best, kPrompt);
    EXPECT_EQ(m_ids, (std::vector<WORD>{1, 2, 3, 4}));
}

TEST_P(TxWaitTest, StopEndsAWaitingThreadPromptly) {
    auto best = Clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        StartFilter(0);
        Stream();
        WaitUntilBlocked();
        const Clock::time_point asked = Clock::now();
        m_filter.reset();
        best = std::min(best, Clock::now() - asked);
        EXPECT_EQ(Next().kind, AudioDatagramKind::kAudioStop) << "the final audio stop";
    }
    EXPECT_LT(best, kPrompt);
}

TEST_P(TxWaitTest, AudioStopRequestFromAnotherThreadLeavesPromptly) {
    auto best = Clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        StartFilter(0);
        Stream();
        WaitUntilBlocked();
        const Clock::time_point asked = Clock::now();
        m_filter->Stop();
        Clock::time_point arrived;
        EXPECT_EQ(Next(&arrived).kind, AudioDatagramKind::kAudioStop);
        best = std::min(best, arrived - asked);
        m_filter.reset();
        EXPECT_EQ(Next().kind, AudioDatagramKind::kAudioStop);
    }
    EXPECT_LT(best, kPrompt);
}

// Suppressed after a talk spurt: nothing but keep-alives, each a second after the
// last datagram, and between them the thread sleeps.
TEST_P(TxWaitTest, SuppressedStreamSleepsAndKeepsItsKeepAlives) {
    StartFilter(1);
    Stream();
    Clock::time_point last;
    // Silence until the silence time has passed at a frame: the audio stop.
    bool stopped = false;
    for (int frame = 0; frame < 1000 && !stopped; ++frame) {
        Produce(false);
        ReceivedDatagram datagram;
        while (!stopped && ReceiveDatagram(m_server, &datagram, 20)) {
            stopped = datagram.kind == AudioDatagramKind::kAudioStop;
            last = Clock::now();
        }
    }
    ASSERT_TRUE(stopped);

    std::vector<Clock::duration> gaps;
    std::vector<long> switches;
    long switchesBefore = VoluntarySwitches(m_tid);
    for (int keepAlive = 0; keepAlive < kRounds; ++keepAlive) {
        Clock::time_point arrived;
        ASSERT_EQ(Next(&arrived).kind, AudioDatagramKind::kKeepAlive);
        gaps.push_back(arrived - last);
        last = arrived;
        const long switchesNow = VoluntarySwitches(m_tid);
        switches.push_back(switchesNow - switchesBefore);
        switchesBefore = switchesNow;
    }
    // A keep-alive never leaves early, so the gaps are at least the keep-alive time
    // save for the receiver's own delays; one of them shows that it is not late.
    const auto onTime = std::count_if(gaps.begin(), gaps.end(), [](Clock::duration gap) {
        return gap > std::chrono::milliseconds(950) && gap < std::chrono::milliseconds(1400);
    });
    EXPECT_GE(onTime, 1);
    if (RingMode() || GetParam().endpointSignals) {
        EXPECT_LT(*std::min_element(switches.begin(), switches.end()), kIdleSwitchLimit);
    }
}

// A device that hands over 10 ms packets wakes the thread once per 20 ms frame: the
// first half of a frame leaves it asleep, the second sends the frame.
using TxHalfPacketTest = TxWaitTest;

TEST_P(TxHalfPacketTest, AFrameInTwoPacketsWakesTheThreadOnce) {
    StartFilter(0);
    Stream();
    for (int frame = 0; frame < 4; ++frame) {
        WaitUntilBlocked();
        const long switches = VoluntarySwitches(m_tid);
        std::vector<float> samples = ToneSamples(kRate / 50, kRate, m_phase);
        const std::vector<float> second(samples.begin() + kRate / 100, samples.end());
        samples.resize(kRate / 100);
        m_backend->QueueCapturePacket("mic", std::move(samples));
        ReceivedDatagram early;
        EXPECT_FALSE(ReceiveDatagram(m_server, &early, 50)) << "half a frame sent nothing";
        EXPECT_EQ(VoluntarySwitches(m_tid), switches) << "half a frame woke the thread";
        m_backend->QueueCapturePacket("mic", second);
        const ReceivedDatagram datagram = Next();
        ASSERT_EQ(datagram.kind, AudioDatagramKind::kAudio);
        ASSERT_EQ(datagram.subFrames.size(), 1u);
        EXPECT_EQ(datagram.subFrames[0].samples.size(), static_cast<std::size_t>(kRate / 50));
    }
}

INSTANTIATE_TEST_SUITE_P(Endpoint, TxHalfPacketTest,
                         ::testing::Values(Params{"SignallingEndpoint", kMicrophone, true}),
                         [](const auto& info) { return std::string(info.param.title); });

INSTANTIATE_TEST_SUITE_P(Inputs, TxWaitTest,
                         ::testing::Values(Params{"SignallingEndpoint", kMicrophone, true},
                                           Params{"PolledEndpoint", kMicrophone, false},
                                           Params{"TelephoneRing", kTelephone, true}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace nubrix::test
