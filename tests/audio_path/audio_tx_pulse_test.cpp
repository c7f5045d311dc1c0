// The transmit path through a real (private) PulseAudio server: a tone written into a
// pipe source leaves the filter as audio datagrams on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "base/ip_socket.h"
#include "platform/coreaudio/audio_backend.h"
#include "tests/audio_path/tx_test_support.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr int kDeviceRate = 48000;
constexpr int kCodecRate = 16000;
constexpr WORD kFramesPerPacket = 3;
constexpr int kPayloadBytes = kCodecRate / 50 * 2;  // PCM, 20 ms
constexpr WORD kClientId = 0x4711;

double RisingCrossingFrequency(const std::vector<short>& signal, int rate) {
    long first = -1, last = -1;
    int periods = -1;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++periods;
        }
    }
    return periods <= 0 ? 0.0 : periods * static_cast<double>(rate) / (last - first);
}

TEST(TxFilterPulseTest, ToneLeavesAsAudioDatagrams) {
    coreaudio::SetAudioBackend(nullptr);
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Log();
    std::string fifo;
    ASSERT_GE(daemon.AddPipeSource("tx_microphone", "Pipe Microphone", kDeviceRate, 1, &fifo), 0)
        << daemon.Log();
    FifoWriter microphone(fifo, 1);
    ASSERT_TRUE(microphone.IsOpen());

    UdpPeer server("127.0.0.1");
    CIpSocket socket;
    ASSERT_EQ(socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", server.Port()), 0);
    auto filter = std::make_unique<CAudioTxFilter>();
    filter->SetNativeAudioFormat(0, 1, 2, kCodecRate);
    filter->SetInputDeviceName("Pipe Microphone");
    filter->SetSocket(&socket);
    filter->SetEncodedAudioFormat(1, 2, kCodecRate);
    filter->SetSilenceSuppressionTime(0);
    filter->SetVadTime(0);
    filter->SetFramesPerPacket(kFramesPerPacket, kFramesPerPacket);
    CAudioCodecChannel* codec = nullptr;
    filter->SetAudioCodec(AUDIO_CODEC_PCM_20MS, &codec);
    filter->SetClientId(kClientId);

    // The pipe source drops what comes before a stream records: the tone is written
    // at its own pace for as long as the test listens.
    std::atomic<bool> speaking{true};
    std::thread speaker([&] {
        double phase = 0.0;
        while (speaking.load()) {
            microphone.Write(ToneSamples(kDeviceRate / 10, kDeviceRate, phase, 0.5f));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    struct Join {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~Join() {
            flag.store(false);
            if (thread.joinable())
                thread.join();
        }
    } join{speaking, speaker};

    int expectedId = 1;
    std::vector<short> received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.size() < static_cast<size_t>(kCodecRate / 2) &&
           std::chrono::steady_clock::now() < end) {
        ReceivedDatagram datagram;
        if (!ReceiveDatagram(server, &datagram, 1000))
            continue;
        if (datagram.kind == AudioDatagramKind::kKeepAlive)
            continue;
        ASSERT_EQ(datagram.kind, AudioDatagramKind::kAudio) << datagram.bytes.size();
        EXPECT_EQ(datagram.clientId, kClientId);
        EXPECT_TRUE(datagram.crcPresent && datagram.crcValid);
        EXPECT_EQ(datagram.bytes[4] | datagram.bytes[5] | datagram.bytes[6] | datagram.bytes[7], 0);
        ASSERT_EQ(datagram.subFrames.size(), kFramesPerPacket);
        size_t length = 8;
        for (const auto& subFrame : datagram.subFrames) {
            ASSERT_EQ(subFrame.packetId, expectedId) << "consecutive from 1";
            ++expectedId;
            length += 4 + subFrame.samples.size() * 2;
            // The rate converter's first frame comes out short: the codec gives an empty
            // payload for it, which still goes out with its ID.
            if (subFrame.samples.empty() && received.empty())
                continue;
            ASSERT_EQ(subFrame.samples.size(), static_cast<size_t>(kPayloadBytes / 2));
            bool silent = true;
            for (short sample : subFrame.samples)
                silent = silent && sample == 0;
            // The source's silence before the tone arrives counts only for the IDs.
            if (!silent || !received.empty()) {
                received.insert(received.end(), subFrame.samples.begin(), subFrame.samples.end());
            }
        }
        EXPECT_EQ(datagram.bytes.size(), length);
    }
    ASSERT_GE(received.size(), static_cast<size_t>(kCodecRate / 2)) << "half a second of tone";
    // Only the steady middle of the received tone: the converter's start is left out.
    const std::vector<short> middle(received.begin() + 1000, received.end() - 1000);
    EXPECT_NEAR(RisingCrossingFrequency(middle, kCodecRate), 440.0, 5.0);

    // Silent again while the filter still records, so the FIFO drains and the speaker
    // is not left blocked on it.
    speaking.store(false);
    if (speaker.joinable())
        speaker.join();

    // Stop: audio may still drain, then exactly one audio stop; the final one follows
    // when the thread ends. A keep-alive may come first: the source falls quiet with
    // the tone, and on a loaded machine a second may pass before the stop.
    filter->Stop();
    ReceivedDatagram datagram;
    do {
        ASSERT_TRUE(ReceiveDatagram(server, &datagram, 20000)) << "no audio stop";
    } while (datagram.kind == AudioDatagramKind::kAudio ||
             datagram.kind == AudioDatagramKind::kKeepAlive);
    EXPECT_EQ(datagram.kind, AudioDatagramKind::kAudioStop);
    EXPECT_EQ(datagram.clientId, kClientId);
    filter.reset();
    bool finalStop = false;
    while (ReceiveDatagram(server, &datagram, 500)) {
        ASSERT_NE(datagram.kind, AudioDatagramKind::kAudio) << "no audio after the ring starved";
        finalStop = finalStop || datagram.kind == AudioDatagramKind::kAudioStop;
    }
    EXPECT_TRUE(finalStop);
}

}  // namespace
}  // namespace nubrix::test
