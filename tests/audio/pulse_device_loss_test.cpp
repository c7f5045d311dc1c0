// An endpoint that goes away while it streams, or a server that dies: the next
// calls fail with a negative result and none of them hangs.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/com.h"
#include "platform/coreaudio/endpoint_volume.h"
#include "tests/audio/pulse_stream_helpers.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct LossCase {
    const char* title;
    EDataFlow flow;
    bool killServer;  // else the device's module is unloaded
};

void PrintTo(const LossCase& c, std::ostream* out) {
    *out << c.title;
}

// Both directions are crossed with both kinds of loss, since rendering and capturing notice the
// loss through different polling calls.
const LossCase kLossCases[] = {
    {"RenderDeviceUnloaded", eRender, false},
    {"CaptureDeviceUnloaded", eCapture, false},
    {"ServerDiesWhileRendering", eRender, true},
    {"ServerDiesWhileCapturing", eCapture, true},
};

class PulseDeviceLossTest : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override {
        coreaudio::SetAudioBackend(nullptr);
        ASSERT_TRUE(m_daemon.IsRunning()) << m_daemon.Log();
    }

    PulseDaemon m_daemon;
};

TEST_P(PulseDeviceLossTest, NextCallFails) {
    const LossCase& c = GetParam();
    std::string fifo;
    // The module index is kept because unloading that module is how the device is removed later. A
    // negative index means the device could not be added.
    const int module =
        c.flow == eRender
            ? m_daemon.AddPipeSink("speakers", "Test Speakers", kRate, kChannels, &fifo)
            : m_daemon.AddPipeSource("microphone", "Test Microphone", kRate, kChannels, &fifo);
    ASSERT_GE(module, 0) << m_daemon.Log();
    // The device's peer stays open throughout, as a sound card would.
    std::unique_ptr<FifoReader> speakers;
    // Just one of the two peers is created, matching the flow, and it lives until the test ends.
    std::unique_ptr<FifoWriter> microphone;
    if (c.flow == eRender) {
        speakers = std::make_unique<FifoReader>(fifo);
    } else {
        microphone = std::make_unique<FifoWriter>(fifo, kChannels);
    }

    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(c.flow, c.flow == eRender ? "Test Speakers" : "Test Microphone",
                                   &stream));
    // Of these two, only the one for the case's flow is filled, so each later use has to sit
    // behind a check of the flow. All four interfaces are declared after the stream and are
    // therefore destroyed before its client and device.
    std::unique_ptr<IAudioRenderClient> render;
    std::unique_ptr<IAudioCaptureClient> capture;
    std::unique_ptr<IChannelAudioVolume> channelVolume;
    std::unique_ptr<IAudioEndpointVolume> endpointVolume;
    ASSERT_EQ(stream.client->GetService(&channelVolume), S_OK);
    ASSERT_EQ(stream.device->Activate(&endpointVolume), S_OK);

    // Audio flows before the device goes.
    const std::vector<float> pattern = Pattern(kRate / 10 * kChannels);
    if (c.flow == eRender) {
        ASSERT_EQ(stream.client->GetService(&render), S_OK);
        // Play starts the stream itself after its first block, whereas the capture branch has to
        // call Start. The pattern is 48000 / 10 * 2 = 9600 samples, or 0.1 s.
        ASSERT_TRUE(Play(*stream.client, *render, pattern, kChannels));
        // Play returns once the samples are queued, so this wait is what proves that audio really
        // reached the device before it is taken away.
        ASSERT_TRUE(speakers->WaitFor(
            [](const std::vector<float>& played) { return !NonZero(played).empty(); },
            kAudioLimit));
    } else {
        ASSERT_EQ(stream.client->GetService(&capture), S_OK);
        ASSERT_EQ(stream.client->Start(), S_OK);
        ASSERT_TRUE(microphone->Write(pattern));
        // Asking for one sample makes this return with the first packet that holds anything but
        // silence.
        ASSERT_FALSE(CaptureNonZero(*capture, kChannels, 1).empty());
    }

    if (c.killServer) {
        m_daemon.Kill();
    } else {
        ASSERT_TRUE(m_daemon.UnloadModule(module));
    }

    // The audio thread's own polling call is the one that notices.
    HRESULT hr = S_OK;
    // The loss reaches the client some time after the unload or kill, so the first polls may still
    // succeed. The lambda stores each result in hr, which lets the exact code of the failing call
    // be checked afterwards.
    const bool failed = WaitUntil(
        [&] {
            UINT32 frames = 0;
            hr = c.flow == eRender ? stream.client->GetCurrentPadding(&frames)
                                   : capture->GetNextPacketSize(&frames);
            return FAILED(hr);
        },
        kAudioLimit);
    ASSERT_TRUE(failed);
    EXPECT_EQ(hr, AUDCLNT_E_DEVICE_INVALIDATED);

    // From then on every call of the stream fails.
    UINT32 frames = 0;
    BYTE* data = nullptr;
    if (c.flow == eRender) {
        EXPECT_EQ(render->GetBuffer(10, &data), AUDCLNT_E_DEVICE_INVALIDATED);
        // No buffer is held at this point, as the GetBuffer above failed. The lost device must
        // still be what is reported, not a call made out of order.
        EXPECT_EQ(render->ReleaseBuffer(0, 0), AUDCLNT_E_DEVICE_INVALIDATED);
    } else {
        DWORD flags = 0;
        EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr),
                  AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(capture->ReleaseBuffer(0), AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(stream.client->GetCurrentPadding(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
    }
    EXPECT_EQ(stream.client->GetBufferSize(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
    // Stop comes before Start to show that stopping does not clear the lost state and that the
    // stream cannot be restarted.
    EXPECT_EQ(stream.client->Stop(), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(stream.client->Start(), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(channelVolume->SetChannelVolume(0, 0.5f), AUDCLNT_E_DEVICE_INVALIDATED);
    // For the endpoint's volume any failure code will do, unlike the stream's calls, which must
    // all give the same one.
    EXPECT_TRUE(FAILED(endpointVolume->SetMasterVolumeLevelScalar(0.5f)));
    float levelDb = 0;
    EXPECT_TRUE(FAILED(endpointVolume->GetMasterVolumeLevel(&levelDb)));

    // Neither the old endpoint nor a new enumeration gives a stream on it.
    std::unique_ptr<IAudioClient> again;
    // The device object itself outlives the loss, but activating it must fail and leave the
    // pointer null.
    EXPECT_TRUE(FAILED(stream.device->Activate(&again)));
    EXPECT_EQ(again, nullptr);
    // With the server dead, even creating an enumerator fails. With only the module unloaded the
    // server still answers, so the check is that a new enumeration no longer lists the endpoint.
    if (c.killServer) {
        std::unique_ptr<IMMDeviceEnumerator> enumerator;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator),
                  AUDCLNT_E_SERVICE_NOT_RUNNING);
    } else {
        std::unique_ptr<IMMDevice> gone;
        // Only one of the two names was ever added, the one that fits the flow. Looking for both
        // avoids choosing by flow again.
        EXPECT_FALSE(FindEndpoint(c.flow, "Test Speakers", &gone));
        EXPECT_FALSE(FindEndpoint(c.flow, "Test Microphone", &gone));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PulseDeviceLossTest, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(PulseUnansweredTest, RequestsGiveUpAndAudioCallsNeverWait) {
    coreaudio::SetAudioBackend(nullptr);
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Log();
    std::string fifo;
    ASSERT_GE(daemon.AddPipeSink("speakers", "Test Speakers", kRate, kChannels, &fifo), 0);
    FifoReader speakers(fifo);
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eRender, "Test Speakers", &stream));
    std::unique_ptr<IAudioRenderClient> render;
    ASSERT_EQ(stream.client->GetService(&render), S_OK);
    std::unique_ptr<IAudioEndpointVolume> volume;
    ASSERT_EQ(stream.device->Activate(&volume), S_OK);
    // All interfaces are opened and the stream is started while the server still answers, because
    // opening them later would itself need replies. Only 0.1 s is queued into a 1 s buffer, which
    // leaves room for the frame requested after the freeze.
    ASSERT_TRUE(Play(*stream.client, *render, Pattern(kRate / 10 * kChannels), kChannels));

    daemon.Freeze();
    // A request to the server ends at its time limit.
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f), AUDCLNT_E_SERVICE_NOT_RUNNING);
    // The audio thread's calls do not depend on the server answering.
    UINT32 padding = 0;
    EXPECT_EQ(stream.client->GetCurrentPadding(&padding), S_OK);
    BYTE* data = nullptr;
    // This must succeed before the release below, which hands back the one frame obtained here.
    ASSERT_EQ(render->GetBuffer(1, &data), S_OK);
    // The silent flag means the frame counts as silence, so nothing has to be written to data
    // first.
    EXPECT_EQ(render->ReleaseBuffer(1, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
}

}  // namespace
}  // namespace nubrix::test
