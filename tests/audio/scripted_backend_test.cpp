// The scripted endpoints that the audio-path tests run on: what a test queues is
// captured, what is played is recorded, and a removed endpoint fails its streams.
#include "tests/fakes/scripted_audio/scripted_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/com.h"
#include "platform/coreaudio/endpoint_volume.h"

namespace nubrix::coreaudio {
namespace {

// Each test reaches a stream by the COM-style path of enumerator, collection, device and client,
// then asks the client for a service. Scripting and inspection go the other way, straight to the
// shared backend by endpoint id, so a test can compare what a stream reports with what the backend
// holds. The backend has to be installed before an enumerator is created. REFERENCE_TIME counts
// units of 100 ns, which makes 10'000'000 one second.
constexpr REFERENCE_TIME kOneSecond = 10'000'000;

class ScriptedStreamTest : public ::testing::Test {
protected:
    // One endpoint per direction lets Open take item 0 without searching. The channel counts
    // differ so that frames equal samples on mic but are half the samples on out.
    ScriptedStreamTest() : m_backend(InstallScriptedAudioBackend()) {
        m_backend->AddEndpoint(
            {.id = "mic", .flow = eCapture, .friendlyName = "Mic", .channels = 1, .rate = 16000});
        m_backend->AddEndpoint(
            {.id = "out", .flow = eRender, .friendlyName = "Out", .channels = 2, .rate = 8000});
    }
    // The backend is installed globally, so it is cleared before the next test; m_backend keeps
    // its own share until the members are destroyed.
    ~ScriptedStreamTest() override { SetAudioBackend(nullptr); }

    // Returns a client that is initialized but not started. The checks are EXPECT because ASSERT
    // needs a function returning void. Callers declare the device before the client, so the client
    // is destroyed first.
    std::unique_ptr<IAudioClient> Open(EDataFlow flow, std::unique_ptr<IMMDevice>* device) {
        std::unique_ptr<IMMDeviceEnumerator> enumerator;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator), S_OK);
        std::unique_ptr<IMMDeviceCollection> collection;
        EXPECT_EQ(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection), S_OK);
        EXPECT_EQ(collection->Item(0, device), S_OK);
        std::unique_ptr<IAudioClient> client;
        EXPECT_EQ((*device)->Activate(&client), S_OK);
        WAVEFORMATEXTENSIBLE format{};
        EXPECT_EQ(client->GetMixFormat(&format), S_OK);
        EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0, &format), S_OK);
        return client;
    }

    std::shared_ptr<ScriptedAudioBackend> m_backend;
};

TEST_F(ScriptedStreamTest, QueuedPacketsAreCapturedOnceStarted) {
    std::unique_ptr<IMMDevice> device;
    std::unique_ptr<IAudioClient> client = Open(eCapture, &device);
    std::unique_ptr<IAudioCaptureClient> capture;
    ASSERT_EQ(client->GetService(&capture), S_OK);
    m_backend->QueueCapturePacket("mic", {0.25f, -0.5f, 0.75f});
    m_backend->QueueCapturePacket("mic", {0.0f, 0.0f}, AUDCLNT_BUFFERFLAGS_SILENT);

    UINT32 frames = 0;
    ASSERT_EQ(capture->GetNextPacketSize(&frames), S_OK);
    EXPECT_EQ(frames, 0u) << "nothing arrives before Start";
    ASSERT_EQ(client->Start(), S_OK);
    ASSERT_EQ(capture->GetNextPacketSize(&frames), S_OK);
    EXPECT_EQ(frames, 3u);

    BYTE* data = nullptr;
    DWORD flags = 0;
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    // Read before ReleaseBuffer, after which the packet's memory is no longer the reader's. One
    // channel means that frames is also the sample count.
    const auto* samples = reinterpret_cast<const float*>(data);
    EXPECT_EQ(std::vector<float>(samples, samples + frames),
              (std::vector<float>{0.25f, -0.5f, 0.75f}));
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_SILENT);
    ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
    // This is a success code, not a failure, so an empty queue has to be told by the exact value.
    EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);
}

TEST_F(ScriptedStreamTest, PlayedSamplesWaitInThePaddingUntilStart) {
    std::unique_ptr<IMMDevice> device;
    std::unique_ptr<IAudioClient> client = Open(eRender, &device);
    std::unique_ptr<IAudioRenderClient> render;
    ASSERT_EQ(client->GetService(&render), S_OK);
    UINT32 bufferFrames = 0;
    ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
    // 8000 frames per second for the one second asked.
    EXPECT_EQ(bufferFrames, 8000u);

    // Four samples on two channels are two frames, hence the 2 passed to GetBuffer.
    const float frames[] = {0.1f, 0.2f, 0.3f, 0.4f};
    BYTE* data = nullptr;
    ASSERT_EQ(render->GetBuffer(2, &data), S_OK);
    std::memcpy(data, frames, sizeof(frames));
    ASSERT_EQ(render->ReleaseBuffer(2, 0), S_OK);
    UINT32 padding = 0;
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 2u);
    // Two of the 8000 frames are queued, leaving room for 7998; asking for 7999 is one too many.
    EXPECT_EQ(render->GetBuffer(bufferFrames - 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    EXPECT_TRUE(m_backend->PlayedSamples("out").empty());

    ASSERT_EQ(client->Start(), S_OK);
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 0u);
    ASSERT_EQ(render->GetBuffer(1, &data), S_OK);
    // Nothing is written to data here: the silent flag alone must make the frame count as zeros,
    // two samples for its two channels.
    ASSERT_EQ(render->ReleaseBuffer(1, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    EXPECT_EQ(m_backend->PlayedSamples("out"),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f}));
}

TEST_F(ScriptedStreamTest, VolumesAreRecorded) {
    std::unique_ptr<IMMDevice> device;
    std::unique_ptr<IAudioClient> client = Open(eRender, &device);
    std::unique_ptr<IChannelAudioVolume> channels;
    ASSERT_EQ(client->GetService(&channels), S_OK);
    ASSERT_EQ(channels->SetChannelVolume(1, 0.4f), S_OK);
    // Channel 0 was never set and stays at full volume.
    EXPECT_EQ(m_backend->ChannelVolumes("out"), (std::vector<float>{1.0f, 0.4f}));

    std::unique_ptr<IAudioEndpointVolume> master;
    ASSERT_EQ(device->Activate(&master), S_OK);
    ASSERT_EQ(master->SetMasterVolumeLevelScalar(0.5f), S_OK);
    EXPECT_EQ(m_backend->MasterVolumeScalar("out"), 0.5f);
    float levelDb = 0;
    ASSERT_EQ(master->GetMasterVolumeLevel(&levelDb), S_OK);
    // Half scale is expected at half of -65.25 dB, which is -32.625 dB.
    EXPECT_FLOAT_EQ(levelDb, -65.25f / 2);
}

TEST_F(ScriptedStreamTest, RemovedEndpointFailsItsStream) {
    std::unique_ptr<IMMDevice> device;
    std::unique_ptr<IAudioClient> client = Open(eRender, &device);
    std::unique_ptr<IAudioRenderClient> render;
    ASSERT_EQ(client->GetService(&render), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    m_backend->RemoveEndpoint("out");

    UINT32 padding = 0;
    EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
    BYTE* data = nullptr;
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_DEVICE_INVALIDATED);
    // The device object obtained before the removal is still held, but it cannot activate a new
    // client either.
    std::unique_ptr<IAudioClient> again;
    EXPECT_EQ(device->Activate(&again), AUDCLNT_E_DEVICE_INVALIDATED);
}

}  // namespace
}  // namespace nubrix::coreaudio
