// The transmit filter against a scripted capture endpoint, with the multimedia clock
// driven, so silence-suppression and keep-alive times are exact. The datagrams go to
// the test's own UDP socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "audio/codec/audio_codec_channel.h"
#include "base/ip_socket.h"
#include "platform/win32/time.h"
#include "tests/audio_path/tx_test_support.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/debug_output_capture.h"

namespace nubrix::test {
namespace {

constexpr int kRate = 16000;
constexpr int kFrameSamples = kRate / 50;  // 20 ms
constexpr DWORD kFrameBytes = kFrameSamples * 2;
constexpr WORD kClientId = 0x0203;
constexpr const char* kMicrophone = "Scripted Microphone";
constexpr int kQuietMs = 150;  // long enough to show that nothing more comes

class TxFilterScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_backend = coreaudio::InstallScriptedAudioBackend();
        win32::DriveTickCount(100000);
        ASSERT_EQ(m_socket.OpenUdp("127.0.0.2", 0, "127.0.0.1", m_server.Port()), 0);
    }

    void TearDown() override {
        m_filter.reset();
        win32::ReleaseTickCount();
        coreaudio::SetAudioBackend(nullptr);
    }

    void AddMicrophone(std::uint16_t channels, int rate = kRate) {
        coreaudio::ScriptedEndpoint endpoint;
        endpoint.id = "mic";
        endpoint.flow = eCapture;
        endpoint.friendlyName = kMicrophone;
        endpoint.channels = channels;
        endpoint.rate = rate;
        m_backend->AddEndpoint(endpoint);
    }

    // The client's order of configuration, PCM of 20 ms at 16 kHz unless told.
    void StartFilter(const char* input, int channelFormat, WORD channels, WORD silenceMs,
                     WORD vadMs, WORD framesPerPacket, int rate = kRate,
                     BYTE codecId = AUDIO_CODEC_PCM_20MS) {
        if (!m_filter)
            m_filter = std::make_unique<CAudioTxFilter>();
        m_filter->SetNativeAudioFormat(channelFormat, channels, 2, rate);
        m_filter->SetInputDeviceName(input);
        m_filter->SetSocket(&m_socket);
        m_filter->SetEncodedAudioFormat(1, 2, rate);
        m_filter->SetSilenceSuppressionTime(silenceMs);
        m_filter->SetVadTime(vadMs);
        m_filter->SetFramesPerPacket(framesPerPacket, framesPerPacket);
        CAudioCodecChannel* codec = nullptr;
        m_filter->SetAudioCodec(codecId, &codec);
        ASSERT_NE(codec, nullptr);
        m_filter->SetClientId(kClientId);
    }

    DWORD BytesRead() const {
        DWORD before = 0, encoded = 0, after = 0;
        m_filter->GetStatistics(&before, &encoded, &after);
        return before;
    }

    // Queues frames and waits until the thread has encoded all of them.
    void Feed(const std::vector<std::vector<float>>& frames, DWORD flags = 0) {
        for (const auto& frame : frames) {
            m_backend->QueueCapturePacket("mic", frame, flags);
            m_fed += static_cast<DWORD>(frame.size()) * 2 / m_channels;
        }
        ASSERT_TRUE(PollUntil([&] { return BytesRead() >= m_fed; }))
            << BytesRead() << " of " << m_fed;
    }

    std::vector<std::vector<float>> Tone(int frames) {
        std::vector<std::vector<float>> out;
        for (int i = 0; i < frames; ++i)
            out.push_back(ToneSamples(kFrameSamples, kRate, m_phase));
        return out;
    }
    static std::vector<std::vector<float>> Silence(int frames) {
        return std::vector<std::vector<float>>(static_cast<size_t>(frames),
                                               std::vector<float>(kFrameSamples, 0.0f));
    }

    ReceivedDatagram Next(int timeoutMs = 5000) {
        ReceivedDatagram datagram;
        EXPECT_TRUE(ReceiveDatagram(m_server, &datagram, timeoutMs)) << "no datagram";
        return datagram;
    }
    bool NothingArrives() {
        ReceivedDatagram datagram;
        return !ReceiveDatagram(m_server, &datagram, kQuietMs);
    }
    // Audio datagrams until something else, or nothing, comes; their packet IDs.
    std::vector<WORD> AudioIds(int count) {
        std::vector<WORD> ids;
        for (int i = 0; i < count; ++i) {
            const ReceivedDatagram datagram = Next();
            EXPECT_EQ(datagram.kind, AudioDatagramKind::kAudio);
            EXPECT_TRUE(datagram.crcValid);
            EXPECT_EQ(datagram.clientId, kClientId);
            for (const auto& subFrame : datagram.subFrames)
                ids.push_back(subFrame.packetId);
        }
        return ids;
    }

    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    UdpPeer m_server{"127.0.0.1"};
    CIpSocket m_socket;
    std::unique_ptr<CAudioTxFilter> m_filter;
    double m_phase = 0.0;
    DWORD m_fed = 0;
    int m_channels = 1;
};

std::vector<WORD> Range(WORD first, WORD last) {
    std::vector<WORD> out;
    for (WORD id = first; id <= last; ++id)
        out.push_back(id);
    return out;
}

// One stream through every talk-spurt state with a silence time of 500 ms and a
// voice-activity time of 200 ms; the clock only moves when the test moves it.
TEST_F(TxFilterScriptedTest, SilenceSuppressionOpensTrailsStopsAndResumes) {
    AddMicrophone(1);
    StartFilter(kMicrophone, 0, 1, 500, 200, 1);

    // Suppressed from the start: silence is encoded and nothing goes out ...
    Feed(Silence(3));
    EXPECT_TRUE(NothingArrives());
    // ... but a keep-alive once 1000 ms have passed without a datagram.
    win32::AdvanceTickCount(1000);
    ReceivedDatagram keepAlive = Next();
    EXPECT_EQ(keepAlive.bytes, std::string(1, '\0'));

    // The first voiced frame opens the stream with packet ID 1.
    Feed(Tone(4));
    EXPECT_EQ(AudioIds(4), Range(1, 4));
    bool voiceActive = true;
    m_filter->GetVoiceActive(&voiceActive);
    EXPECT_FALSE(voiceActive);
    win32::AdvanceTickCount(200);
    Feed(Tone(1));
    EXPECT_EQ(AudioIds(1), Range(5, 5));
    m_filter->GetVoiceActive(&voiceActive);
    EXPECT_TRUE(voiceActive) << "voiced for the voice-activity time";

    // A pause shorter than the silence time keeps the frames flowing. The detector
    // holds on for a few frames after the tone; with the clock still, all of them are
    // within the pause.
    Feed(Silence(10));
    EXPECT_EQ(AudioIds(10), Range(6, 15));
    m_filter->GetVoiceActive(&voiceActive);
    EXPECT_FALSE(voiceActive);
    win32::AdvanceTickCount(300);
    Feed(Silence(1));
    EXPECT_EQ(AudioIds(1), Range(16, 16));

    // At the silence time: one audio stop, the frame held back, then quiet.
    win32::AdvanceTickCount(200);
    Feed(Silence(2));
    ReceivedDatagram stop = Next();
    EXPECT_EQ(stop.kind, AudioDatagramKind::kAudioStop);
    EXPECT_EQ(stop.clientId, kClientId);
    EXPECT_TRUE(NothingArrives());
    for (int second = 0; second < 2; ++second) {
        win32::AdvanceTickCount(999);
        EXPECT_TRUE(NothingArrives());
        win32::AdvanceTickCount(1);
        EXPECT_EQ(Next().kind, AudioDatagramKind::kKeepAlive);
    }

    // The next voiced frame resumes with the next packet ID.
    Feed(Tone(2));
    EXPECT_EQ(AudioIds(2), Range(17, 18));

    // Stop: an audio stop at the end of the pass, and the final one when the thread ends.
    m_filter->Stop();
    EXPECT_EQ(Next().kind, AudioDatagramKind::kAudioStop);
    m_filter.reset();
    EXPECT_EQ(Next().kind, AudioDatagramKind::kAudioStop);
    EXPECT_TRUE(NothingArrives());
}

// The 16-bit samples the filter takes from a float frame.
std::vector<short> CapturedSamples(const std::vector<float>& frame) {
    std::vector<short> out;
    for (float value : frame) {
        out.push_back(
            static_cast<short>(std::clamp(std::trunc(value * 32768.0f), -32768.0f, 32767.0f)));
    }
    return out;
}

double Rms(const short* samples, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

// A quiet stretch costs no coding: the frames that go out are, byte for byte, what an
// encoder that saw only them gives, also after a stretch of suppressed silence, and
// the first frame of the next talk spurt decodes to the tone's level.
TEST_F(TxFilterScriptedTest, SuppressedFramesAreNeverCodedAndTheNextTalkSpurtDecodesCleanly) {
    AddMicrophone(1);
    StartFilter(kMicrophone, 0, 1, 500, 0, 1, kRate, AUDIO_CODEC_OPUS_20MS);
    std::vector<std::vector<float>> sentFrames;
    const auto keep = [&](const std::vector<std::vector<float>>& frames) {
        sentFrames.insert(sentFrames.end(), frames.begin(), frames.end());
        return frames;
    };
    std::vector<std::string> payloads;
    const auto take = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const ReceivedDatagram datagram = Next();
            ASSERT_EQ(datagram.kind, AudioDatagramKind::kAudio);
            for (const auto& subFrame : datagram.subFrames)
                payloads.push_back(subFrame.payload);
        }
    };

    Feed(Silence(3));  // suppressed from the start
    EXPECT_TRUE(NothingArrives());
    Feed(keep(Tone(4)));
    take(4);
    Feed(keep(Silence(10)));  // within the silence time: still sent
    take(10);
    win32::AdvanceTickCount(500);
    Feed(Silence(2));
    EXPECT_EQ(Next().kind, AudioDatagramKind::kAudioStop);
    Feed(Silence(20));
    EXPECT_TRUE(NothingArrives());
    const std::size_t spurt = payloads.size();
    Feed(keep(Tone(3)));
    take(3);
    ASSERT_EQ(payloads.size(), sentFrames.size());

    CAudioCodecChannel reference(AUDIO_CODEC_OPUS_20MS);
    reference.SetEncodedAudioFormat(1, 2, kRate);
    reference.SetNativeAudioFormat(1, 2, kRate);
    reference.InitializeEncoder();
    CAudioCodecChannel decoder(AUDIO_CODEC_OPUS_20MS);
    decoder.SetEncodedAudioFormat(1, 2, kRate);
    decoder.SetNativeAudioFormat(1, 2, kRate);
    decoder.InitializeDecoder();
    std::vector<short> decoded(2 * kFrameSamples);
    double spurtRms = 0.0;
    for (std::size_t i = 0; i < sentFrames.size(); ++i) {
        std::vector<short> samples = CapturedSamples(sentFrames[i]);
        BYTE expected[CAudioCodecChannel::kMaxPayloadBytes];
        int length = static_cast<int>(kFrameBytes);
        reference.Encode(samples.data(), kFrameSamples, expected, &length);
        EXPECT_EQ(payloads[i], std::string(reinterpret_cast<const char*>(expected),
                                           static_cast<std::size_t>(length)))
            << "frame " << i;
        int count = static_cast<int>(decoded.size() * 2);
        decoder.Decode(reinterpret_cast<const BYTE*>(payloads[i].data()),
                       static_cast<int>(payloads[i].size()), decoded.data(), &count);
        ASSERT_EQ(count, static_cast<int>(kFrameBytes));
        if (i == spurt) {
            // The codec's look-ahead delays the onset: its second half is all tone.
            spurtRms = Rms(decoded.data() + kFrameSamples / 2, kFrameSamples / 2);
        }
    }
    const double toneRms = 0.4 * 32768.0 / std::sqrt(2.0);
    EXPECT_GT(spurtRms, toneRms * 0.7);
    EXPECT_LT(spurtRms, toneRms * 1.4);
}

TEST_F(TxFilterScriptedTest, WithoutSilenceTimeEveryFrameGoesOut) {
    AddMicrophone(1);
    StartFilter(kMicrophone, 0, 1, 0, 0, 3);
    Feed(Silence(3));
    Feed(Tone(3));
    Feed(Silence(3));
    std::vector<WORD> ids;
    for (int i = 0; i < 3; ++i) {
        const ReceivedDatagram datagram = Next();
        ASSERT_EQ(datagram.kind, AudioDatagramKind::kAudio);
        EXPECT_EQ(datagram.bytes.size(), 8u + 3u * (4u + kFrameBytes));
        for (const auto& subFrame : datagram.subFrames)
            ids.push_back(subFrame.packetId);
    }
    EXPECT_EQ(ids, Range(1, 9));
    EXPECT_TRUE(NothingArrives()) << "no audio stop before Stop";
    bool voiceActive = true;
    m_filter->GetVoiceActive(&voiceActive);
    EXPECT_FALSE(voiceActive) << "never with a voice-activity time of 0";
}

// At 48,400 Hz a PCM frame holds 968 samples: its sub-frame ends on the last byte of
// the largest datagram, and still goes out.
TEST_F(TxFilterScriptedTest, FrameThatFillsTheLargestDatagramGoesOut) {
    constexpr int kFillingRate = 48400;
    AddMicrophone(1, kFillingRate);
    StartFilter(kMicrophone, 0, 1, 0, 0, 1, kFillingRate);
    Feed({ToneSamples(kFillingRate / 50, kFillingRate, m_phase)});
    const ReceivedDatagram datagram = Next();
    ASSERT_EQ(datagram.kind, AudioDatagramKind::kAudio);
    EXPECT_EQ(datagram.bytes.size(), static_cast<std::size_t>(kAudioDatagramMaxBytes));
    ASSERT_EQ(datagram.subFrames.size(), 1u);
    EXPECT_EQ(datagram.subFrames[0].packetId, 1);
}

// Which channel of a capture packet is transmitted, and a packet flagged silent.
struct ChannelCase {
    const char* name;
    std::uint16_t deviceChannels;
    int channelFormat;
    DWORD flags;
    short expected;  // every sample of the sent frame
};

class TxFilterChannelTest : public TxFilterScriptedTest,
                            public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(TxFilterChannelTest, SendsTheSelectedChannel) {
    const ChannelCase& c = GetParam();
    m_channels = c.deviceChannels;
    AddMicrophone(c.deviceChannels);
    StartFilter(kMicrophone, c.channelFormat, c.channelFormat == 0 ? 1 : 2, 0, 0, 1);
    // Channel k holds (k + 1) * 0.125: 4096, 8192, 12288, 16384 as 16-bit samples.
    std::vector<float> packet;
    for (int frame = 0; frame < kFrameSamples; ++frame) {
        for (int channel = 0; channel < c.deviceChannels; ++channel) {
            packet.push_back(0.125f * static_cast<float>(channel + 1));
        }
    }
    Feed({packet}, c.flags);
    const ReceivedDatagram datagram = Next();
    ASSERT_EQ(datagram.subFrames.size(), 1u);
    EXPECT_EQ(datagram.subFrames[0].samples, std::vector<short>(kFrameSamples, c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TxFilterChannelTest,
    ::testing::Values(ChannelCase{"MonoDevice", 1, 0, 0, 4096},
                      ChannelCase{"StereoMonoFormatTakesLeft", 2, 0, 0, 4096},
                      ChannelCase{"StereoLeft", 2, 1, 0, 4096},
                      ChannelCase{"StereoRight", 2, 2, 0, 8192},
                      ChannelCase{"FourChannelsRight", 4, 2, 0, 8192},
                      ChannelCase{"FlaggedSilent", 2, 2, AUDCLNT_BUFFERFLAGS_SILENT, 0}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

TEST_F(TxFilterScriptedTest, FullScaleSaturates) {
    AddMicrophone(1);
    StartFilter(kMicrophone, 0, 1, 0, 0, 1);
    std::vector<float> packet(kFrameSamples, 1.5f);
    for (int i = 0; i < kFrameSamples; i += 2)
        packet[static_cast<size_t>(i)] = -1.5f;
    Feed({packet});
    const ReceivedDatagram datagram = Next();
    ASSERT_EQ(datagram.subFrames.size(), 1u);
    EXPECT_EQ(datagram.subFrames[0].samples[0], -32768);
    EXPECT_EQ(datagram.subFrames[0].samples[1], 32767);
}

TEST_F(TxFilterScriptedTest, UnknownInputSendsNothing) {
    AddMicrophone(1);
    DebugOutputCapture trace;
    StartFilter("No Such Microphone", 0, 1, 0, 0, 1);
    ASSERT_TRUE(PollUntil([&] {
        return trace.Contains(
            "CAudioTxFilter::Thread: Device Not Found: Name: 'No Such Microphone'");
    }));
    win32::AdvanceTickCount(2000);
    m_filter.reset();
    EXPECT_TRUE(NothingArrives()) << "not even a keep-alive or the final audio stop";
}

TEST_F(TxFilterScriptedTest, StopWhileWaitingForTheSocketSendsNothing) {
    DebugOutputCapture trace;
    m_filter = std::make_unique<CAudioTxFilter>();
    ASSERT_TRUE(PollUntil([&] { return trace.Contains("CAudioTxFilter::Thread: Wait: "); }));
    m_filter.reset();
    EXPECT_FALSE(trace.Contains("CAudioTxFilter::Thread: Set Input Device Name"));
}

TEST_F(TxFilterScriptedTest, InputLevelReachesTheEndpoint) {
    AddMicrophone(1);
    m_filter = std::make_unique<CAudioTxFilter>();
    m_filter->SetAudioInputLevel(40);  // kept until the thread holds the endpoint
    StartFilter(kMicrophone, 0, 1, 0, 0, 1);
    ASSERT_TRUE(PollUntil([&] { return m_backend->MasterVolumeScalar("mic") < 0.99f; }));
    EXPECT_FLOAT_EQ(m_backend->MasterVolumeScalar("mic"), 0.4f);
    EXPECT_EQ(m_filter->SetAudioInputLevel(75), S_OK);
    EXPECT_FLOAT_EQ(m_backend->MasterVolumeScalar("mic"), 0.75f);
}

}  // namespace
}  // namespace nubrix::test
