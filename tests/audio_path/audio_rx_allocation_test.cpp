// The receive thread in its steady state allocates nothing: audio, empty payloads and
// audio stops (which reset the decoder) through each kind of decoder, counted on the
// receive thread alone.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/codec/audio_codec_channel.h"
#include "platform/coreaudio/audio_backend.h"
#include "tests/audio_path/allocation_counter.h"
#include "tests/audio_path/rx_test_support.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"

namespace nubrix::test::rx {
namespace {

// A backend without endpoints that notes the thread asking for an enumerator: the
// receive thread does at its set-up, and nothing else does here. Without an endpoint
// the thread decodes into the ring and discards it, so nothing but the receive path
// itself runs on it.
class CThreadNotingBackend final : public coreaudio::AudioBackend {
public:
    HRESULT CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) override {
        m_thread.store(pthread_self(), std::memory_order_relaxed);
        m_bNoted.store(true, std::memory_order_release);
        return m_inner.CreateEnumerator(enumerator);
    }
    bool Noted() const { return m_bNoted.load(std::memory_order_acquire); }
    pthread_t Thread() const { return m_thread.load(std::memory_order_relaxed); }

private:
    coreaudio::ScriptedAudioBackend m_inner;
    std::atomic<pthread_t> m_thread{};
    std::atomic<bool> m_bNoted{false};
};

struct AllocationCase {
    const char* name;
    int codec;
    int rate;
};

void PrintTo(const AllocationCase& c, std::ostream* os) {
    *os << c.name;
}

class ReceiveAllocationTest : public ::testing::TestWithParam<AllocationCase> {
protected:
    void SetUp() override {
        if (!CanCountAllocations()) {
            GTEST_SKIP() << "allocations are counted only in the sanitizer builds";
        }
        m_backend = std::make_shared<CThreadNotingBackend>();
        coreaudio::SetAudioBackend(m_backend);
    }
    void TearDown() override { coreaudio::SetAudioBackend(nullptr); }

    // Tone frames through a transmit channel of the codec, one payload per frame.
    std::vector<std::string> EncodeTone(int frames) {
        const AllocationCase& c = GetParam();
        CAudioCodecChannel tx(static_cast<BYTE>(c.codec));
        tx.SetEncodedAudioFormat(1, 2, c.rate);
        tx.SetNativeAudioFormat(1, 2, c.rate);
        tx.InitializeEncoder();
        const int samples = tx.GetNativeFrameSamples();
        std::vector<std::string> payloads;
        for (int f = 0; f < frames; ++f) {
            std::vector<short> frame = ToneFrame(static_cast<WORD>(f), samples, c.rate);
            std::string payload(CAudioCodecChannel::kMaxPayloadBytes, '\0');
            int length = static_cast<int>(payload.size());
            tx.Encode(frame.data(), samples, reinterpret_cast<BYTE*>(payload.data()), &length);
            payload.resize(static_cast<std::size_t>(length));
            payloads.push_back(payload);
        }
        return payloads;
    }

    std::shared_ptr<CThreadNotingBackend> m_backend;
};

// Frames, an empty payload, frames, an audio stop, frames, ... ending with a frame, so
// that once it is counted every datagram before it has been taken.
std::vector<std::string> Round(const std::vector<std::string>& payloads, WORD* id) {
    const std::string stop(kAudioStopBytes, '\x07');
    std::vector<std::string> datagrams;
    std::size_t next = 0;
    auto frame = [&] {
        datagrams.push_back(AudioDatagram({{(*id)++, payloads[next++ % payloads.size()]}}));
    };
    for (int stops = 0; stops < 4; ++stops) {
        frame();
        frame();
        datagrams.push_back(AudioDatagram({{(*id)++, std::string()}}));
        frame();
        datagrams.push_back(stop);
    }
    frame();
    return datagrams;
}

TEST_P(ReceiveAllocationTest, AudioEmptyPayloadsAndAudioStopsAllocateNothing) {
    const AllocationCase& c = GetParam();
    const std::vector<std::string> payloads = EncodeTone(8);
    RxConfig config;
    config.codec = c.codec;
    config.encodedRate = c.rate;
    RxHarness harness(config, false);
    ASSERT_TRUE(m_backend->Noted());

    WORD id = 1;
    auto play = [&](const std::vector<std::string>& datagrams) {
        DWORD audio = harness.Received();
        for (const std::string& datagram : datagrams) {
            audio += static_cast<int>(datagram.size()) != kAudioStopBytes ? 1 : 0;
            harness.Send(datagram);
        }
        return WaitBriefly([&] { return harness.Received() >= audio; });
    };
    // The first round meets whatever a codec sets up on its first use.
    ASSERT_TRUE(play(Round(payloads, &id)));
    const std::vector<std::string> steady = Round(payloads, &id);
    StartCountingAllocations(m_backend->Thread());
    const bool taken = play(steady);
    const long allocations = StopCountingAllocations();
    ASSERT_TRUE(taken);
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(0u, harness.Lost());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ReceiveAllocationTest,
    ::testing::Values(AllocationCase{"Pcm", 0, 16000}, AllocationCase{"Speex", 1, 16000},
                      AllocationCase{"G722", 2, 16000}, AllocationCase{"Gsm", 6, 8000},
                      AllocationCase{"G7221", 8, 16000}, AllocationCase{"Ilbc", 3, 8000},
                      AllocationCase{"Opus", 10, 16000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nubrix::test::rx
