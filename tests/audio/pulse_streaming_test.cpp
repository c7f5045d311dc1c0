// Capture, playback and volumes through a private PulseAudio server: the test feeds
// a pipe source and reads what a pipe sink plays.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/endpoint_volume.h"
#include "tests/audio/pulse_stream_helpers.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr int kRate = 48000;
// Together with the rate this gives a pattern of 48000 / 5 * 2 = 19200 interleaved samples, or
// 9600 frames. The count has to stay a multiple of kChannels, since buffers are handed over in
// whole frames.
constexpr int kChannels = 2;
// A fifth of a second of stereo audio.
constexpr std::size_t kPatternSamples = kRate / 5 * kChannels;

// gtest builds a new fixture for each test, so each one has its own daemon and its own two FIFOs,
// and no samples carry over. A failed assertion in SetUp skips the test body, which may therefore
// rely on both paths being filled in.
class PulseStreamingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears a backend set earlier in the process, such as a scripted one, before any endpoint
        // is looked up.
        coreaudio::SetAudioBackend(nullptr);
        ASSERT_TRUE(m_daemon.IsRunning()) << m_daemon.Log();
        ASSERT_GE(m_daemon.AddPipeSink("speakers", "Test Speakers", kRate, kChannels, &m_sinkFifo),
                  0)
            << m_daemon.Log();
        ASSERT_GE(m_daemon.AddPipeSource("microphone", "Test Microphone", kRate, kChannels,
                                         &m_sourceFifo),
                  0)
            << m_daemon.Log();
    }

    PulseDaemon m_daemon;
    std::string m_sinkFifo;
    std::string m_sourceFifo;
};

TEST_F(PulseStreamingTest, CapturedSamplesArriveInOrder) {
    FifoWriter microphone(m_sourceFifo, kChannels);
    ASSERT_TRUE(microphone.IsOpen());
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eCapture, "Test Microphone", &stream));
    std::unique_ptr<IAudioCaptureClient> capture;
    ASSERT_EQ(stream.client->GetService(&capture), S_OK);
    std::unique_ptr<IAudioRenderClient> wrongDirection;
    EXPECT_EQ(stream.client->GetService(&wrongDirection), AUDCLNT_E_WRONG_ENDPOINT_TYPE);

    // Nothing waits before the stream runs.
    BYTE* data = nullptr;
    // Starts at 1 so that the check for 0 below proves that GetBuffer writes the count even when
    // it has no packet to give.
    UINT32 frames = 1;
    DWORD flags = 0;
    EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);
    EXPECT_EQ(frames, 0u);

    ASSERT_EQ(stream.client->Start(), S_OK);
    // A running stream refuses a second Start with an error, while the second Stop at the end of
    // the test gives S_FALSE, which is still a success code.
    EXPECT_EQ(stream.client->Start(), AUDCLNT_E_NOT_STOPPED);
    const std::vector<float> pattern = Pattern(kPatternSamples);
    ASSERT_TRUE(microphone.Write(pattern));

    // The comparison is exact, so a lost, repeated, reordered or rescaled sample fails it. Zeros
    // are left out of what is captured, which works only because the pattern holds no zero sample
    // itself.
    EXPECT_EQ(CaptureNonZero(*capture, kChannels, pattern.size()), pattern);
    EXPECT_EQ(stream.client->Stop(), S_OK);
    EXPECT_EQ(stream.client->Stop(), S_FALSE);
}

TEST_F(PulseStreamingTest, PacketMustBeReleasedWhole) {
    FifoWriter microphone(m_sourceFifo, kChannels);
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eCapture, "Test Microphone", &stream));
    std::unique_ptr<IAudioCaptureClient> capture;
    ASSERT_EQ(stream.client->GetService(&capture), S_OK);
    ASSERT_EQ(stream.client->Start(), S_OK);
    ASSERT_TRUE(microphone.Write(Pattern(kPatternSamples)));

    UINT32 next = 0;
    ASSERT_TRUE(WaitUntil([&] { return SUCCEEDED(capture->GetNextPacketSize(&next)) && next > 0; },
                          kAudioLimit));
    BYTE* first = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    ASSERT_EQ(capture->GetBuffer(&first, &frames, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(frames, next);
    BYTE* again = nullptr;
    // A second read is refused while the first packet is still held. The refused call also
    // receives the address of frames and may change it, so the later checks compare with next
    // instead.
    EXPECT_EQ(capture->GetBuffer(&again, &frames, &flags, nullptr, nullptr),
              AUDCLNT_E_OUT_OF_ORDER);
    // For a packet of one frame, next - 1 would be 0, which is a valid release that puts the
    // packet back and would upset the steps that follow.
    if (next > 1) {
        EXPECT_EQ(capture->ReleaseBuffer(next - 1), AUDCLNT_E_INVALID_SIZE);
    }
    // Releasing nothing keeps the packet for the next read.
    EXPECT_EQ(capture->ReleaseBuffer(0), S_OK);
    ASSERT_EQ(capture->GetBuffer(&again, &frames, &flags, nullptr, nullptr), S_OK);
    // The same address and the same length show that the packet was kept, not replaced by the one
    // behind it.
    EXPECT_EQ(again, first);
    EXPECT_EQ(frames, next);
    EXPECT_EQ(capture->ReleaseBuffer(frames), S_OK);
    EXPECT_EQ(capture->ReleaseBuffer(frames), AUDCLNT_E_OUT_OF_ORDER);
}

TEST_F(PulseStreamingTest, RenderedSamplesArePlayedInOrder) {
    FifoReader speakers(m_sinkFifo);
    ASSERT_TRUE(speakers.IsOpen());
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eRender, "Test Speakers", &stream));
    std::unique_ptr<IAudioRenderClient> render;
    ASSERT_EQ(stream.client->GetService(&render), S_OK);

    // The whole buffer and no more: the room is what the padding leaves.
    BYTE* data = nullptr;
    EXPECT_EQ(render->GetBuffer(stream.bufferFrames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);

    const std::vector<float> pattern = Pattern(kPatternSamples);
    ASSERT_TRUE(Play(*stream.client, *render, pattern, kChannels));
    // Waiting for at least the pattern's length, not exactly that, lets surplus samples end the
    // wait too; the comparison below then fails on them and shows the difference.
    EXPECT_TRUE(speakers.WaitFor(
        [&](const std::vector<float>& played) { return NonZero(played).size() >= pattern.size(); },
        kAudioLimit));
    EXPECT_EQ(NonZero(speakers.Samples()), pattern);

    // Everything queued has gone to the server.
    UINT32 padding = 1;
    // Since padding starts at 1, a call that succeeds without writing it cannot satisfy the wait.
    EXPECT_TRUE(WaitUntil(
        [&] { return SUCCEEDED(stream.client->GetCurrentPadding(&padding)) && padding == 0; },
        kAudioLimit));
}

TEST_F(PulseStreamingTest, SilentFlagPlaysSilence) {
    FifoReader speakers(m_sinkFifo);
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eRender, "Test Speakers", &stream));
    std::unique_ptr<IAudioRenderClient> render;
    ASSERT_EQ(stream.client->GetService(&render), S_OK);

    const std::vector<float> before = Pattern(kPatternSamples);
    BYTE* data = nullptr;
    ASSERT_EQ(render->GetBuffer(1000, &data), S_OK);
    // Loud samples go into the 1000 frames (2000 floats) that are then released as silent. If the
    // flag were ignored, 2000 values of 0.75 would come out ahead of the pattern and the final
    // comparison would fail.
    std::fill_n(reinterpret_cast<float*>(data), 1000 * kChannels, 0.75f);
    ASSERT_EQ(render->ReleaseBuffer(1000, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    ASSERT_TRUE(Play(*stream.client, *render, before, kChannels));

    EXPECT_TRUE(speakers.WaitFor(
        [&](const std::vector<float>& played) { return NonZero(played).size() >= before.size(); },
        kAudioLimit));
    EXPECT_EQ(NonZero(speakers.Samples()), before);
}

// Each case sets one volume before the stream starts and names the factor the
// played samples must show.
struct VolumeCase {
    const char* title;
    bool endpointVolume;  // else the stream's channel volume
    float level;
    float factor;
};

// gtest finds this overload by argument-dependent lookup and prints the title in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const VolumeCase& c, std::ostream* out) {
    *out << c.title;
}

const VolumeCase kVolumeCases[] = {
    // The channel volume is a linear factor.
    {"ChannelVolumeHalf", false, 0.5f, 0.5f},
    {"ChannelVolumeTenth", false, 0.1f, 0.1f},
    // The master scalar follows the server's volume curve, the cube of the scalar.
    {"EndpointVolumeHalf", true, 0.5f, 0.125f},
};

class PulseVolumeTest : public PulseStreamingTest,
                        public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(PulseVolumeTest, VolumeScalesWhatIsPlayed) {
    const VolumeCase& c = GetParam();
    FifoReader speakers(m_sinkFifo);
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eRender, "Test Speakers", &stream));
    std::unique_ptr<IAudioRenderClient> render;
    ASSERT_EQ(stream.client->GetService(&render), S_OK);

    // Both branches set the volume before Play is called, so the factor must hold from the first
    // sample heard. Each also makes one refused call after the valid one, and the playback check
    // then shows that the refusal left the volume alone.
    if (c.endpointVolume) {
        std::unique_ptr<IAudioEndpointVolume> volume;
        ASSERT_EQ(stream.device->Activate(&volume), S_OK);
        ASSERT_EQ(volume->SetMasterVolumeLevelScalar(c.level), S_OK);
        float minDb = 0;
        float maxDb = 0;
        float stepDb = 0;
        ASSERT_EQ(volume->GetVolumeRange(&minDb, &maxDb, &stepDb), S_OK);
        float levelDb = 0;
        ASSERT_EQ(volume->GetMasterVolumeLevel(&levelDb), S_OK);
        // For the scalar 0.5 the factor is 0.125, and 20 * log10(0.125) is about -18.06 dB. The
        // level must lie within 0.05 dB of that.
        EXPECT_NEAR(levelDb, 20.0 * std::log10(c.factor), 0.05);
        EXPECT_EQ(maxDb, 0.0f);
        EXPECT_LT(minDb, levelDb);
        EXPECT_GT(stepDb, 0.0f);
        EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.5f), E_INVALIDARG);
    } else {
        std::unique_ptr<IChannelAudioVolume> volume;
        ASSERT_EQ(stream.client->GetService(&volume), S_OK);
        UINT32 channels = 0;
        ASSERT_EQ(volume->GetChannelCount(&channels), S_OK);
        // Has to be fatal: with a count of 0 the unsigned channels - 1 below would wrap round to a
        // huge index.
        ASSERT_EQ(channels, static_cast<UINT32>(kChannels));
        float level = 0;
        ASSERT_EQ(volume->GetChannelVolume(channels - 1, &level), S_OK);
        EXPECT_EQ(level, 1.0f) << "a new stream plays at full volume";
        for (UINT32 channel = 0; channel < channels; ++channel) {
            // Every channel needs the level, as the pattern is interleaved: a channel left at 1.0
            // would fail on its own samples.
            ASSERT_EQ(volume->SetChannelVolume(channel, c.level), S_OK);
        }
        ASSERT_EQ(volume->GetChannelVolume(channels - 1, &level), S_OK);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(volume->SetChannelVolume(channels, 0.5f), E_INVALIDARG);
    }

    const std::vector<float> pattern = Pattern(kPatternSamples);
    ASSERT_TRUE(Play(*stream.client, *render, pattern, kChannels));
    ASSERT_TRUE(speakers.WaitFor(
        [&](const std::vector<float>& played) { return NonZero(played).size() >= pattern.size(); },
        kAudioLimit));
    const std::vector<float> played = NonZero(speakers.Samples());
    ASSERT_EQ(played.size(), pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The tolerance is relative, a thousandth of the expected value. A pattern sample of 0.5
        // at factor 0.125 should give 0.0625, give or take 0.0000625, so quiet samples are held to
        // the same precision as loud ones.
        ASSERT_NEAR(played[i], pattern[i] * c.factor, std::fabs(pattern[i] * c.factor) * 1e-3)
            << "sample " << i;
    }
}

// The titles become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PulseVolumeTest, ::testing::ValuesIn(kVolumeCases),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace nubrix::test
