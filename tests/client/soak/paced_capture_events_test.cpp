// The paced backend's capture wake events, which the soak test and the scale benchmark
// run their transmit threads on: a wake means a packet is there (or was taken ahead of its
// wake), nothing wakes a stream that dropped its event, and no clock thread outlives the
// last stream.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/paced/paced_audio_backend.h"
#include "bench/thread_usage.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/win32/wake_event.h"

namespace nubrix::test {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: the machine may be fully loaded.
constexpr auto kWaitLimit = std::chrono::seconds(20);

int ThreadCount() {
    return static_cast<int>(bench::ThreadIds().size());
}

bool WaitForThreads(int count) {
    const auto end = Clock::now() + kWaitLimit;
    while (ThreadCount() != count && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ThreadCount() == count;
}

class PacedCaptureEventsTest : public ::testing::Test {
protected:
    PacedCaptureEventsTest() {
        std::vector<bench::PacedEndpoint> endpoints;
        for (EDataFlow flow : {eCapture, eCapture, eRender}) {
            bench::PacedEndpoint endpoint;
            endpoint.id = std::to_string(endpoints.size());
            endpoint.flow = flow;
            endpoint.friendlyName = endpoint.id;
            endpoints.push_back(endpoint);
        }
        m_backend = std::make_unique<bench::PacedAudioBackend>(endpoints);
    }

    // An initialised shared stream on endpoint index (all flows listed).
    std::unique_ptr<IAudioClient> Open(UINT index) {
        std::unique_ptr<IMMDeviceEnumerator> enumerator;
        std::unique_ptr<IMMDeviceCollection> devices;
        std::unique_ptr<IMMDevice> device;
        std::unique_ptr<IAudioClient> client;
        WAVEFORMATEXTENSIBLE format{};
        EXPECT_EQ(m_backend->CreateEnumerator(&enumerator), S_OK);
        EXPECT_EQ(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &devices), S_OK);
        EXPECT_EQ(devices->Item(index, &device), S_OK);
        EXPECT_EQ(device->Activate(&client), S_OK);
        EXPECT_EQ(client->GetMixFormat(&format), S_OK);
        EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10'000'000, 0, &format), S_OK);
        return client;
    }

    std::unique_ptr<bench::PacedAudioBackend> m_backend;
};

TEST_F(PacedCaptureEventsTest, EachWakeFindsAPacketAndTheClockEndsWithTheLastStream) {
    const int threadsBefore = ThreadCount();
    std::unique_ptr<IAudioClient> first = Open(0);
    std::unique_ptr<IAudioClient> second = Open(1);
    std::unique_ptr<IAudioCaptureClient> capture;
    ASSERT_EQ(first->GetService(&capture), S_OK);
    CWakeEvent firstEvent;
    CWakeEvent secondEvent;
    // Set before the start: the stream's packets fall due from its start on.
    ASSERT_EQ(first->SetEventHandle(&firstEvent), S_OK);
    ASSERT_EQ(second->SetEventHandle(&secondEvent), S_OK);
    ASSERT_EQ(first->Start(), S_OK);
    ASSERT_EQ(second->Start(), S_OK);

    // A reader that drains after each wake may take a packet before the clock has set
    // its event; the wake that event causes then finds nothing. Every such wake must be
    // paid for by a packet taken early, and packets must go on coming.
    int emptyWakes = 0;
    int takenEarly = 0;
    for (int found = 0; found < 20;) {
        ASSERT_EQ(firstEvent.Wait(kWaitLimit), CWakeEvent::WakeReason::kSignalled) << found;
        UINT32 frames = 0;
        ASSERT_EQ(capture->GetNextPacketSize(&frames), S_OK);
        int taken = 0;
        while (frames > 0) {
            BYTE* data = nullptr;
            DWORD flags = 0;
            ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
            ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
            ASSERT_EQ(capture->GetNextPacketSize(&frames), S_OK);
            ++taken;
        }
        if (taken == 0) {
            ++emptyWakes;
            ASSERT_LE(emptyWakes, takenEarly) << "a wake with no packet taken ahead of it";
        } else {
            ++found;
            takenEarly += taken - 1;
        }
    }
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);

    // One stream dropping its event leaves the other's running.
    ASSERT_EQ(first->SetEventHandle(nullptr), S_OK);
    secondEvent.Reset();
    EXPECT_EQ(secondEvent.Wait(kWaitLimit), CWakeEvent::WakeReason::kSignalled);
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);

    // The last stream closing without dropping its event ends the clock as well.
    second.reset();
    EXPECT_TRUE(WaitForThreads(threadsBefore));

    // A new stream starts a new clock.
    ASSERT_EQ(first->SetEventHandle(&firstEvent), S_OK);
    firstEvent.Reset();
    EXPECT_EQ(firstEvent.Wait(kWaitLimit), CWakeEvent::WakeReason::kSignalled);
    first.reset();
    EXPECT_TRUE(WaitForThreads(threadsBefore));
}

TEST_F(PacedCaptureEventsTest, OnlyAnInitialisedCaptureStreamTakesAnEvent) {
    CWakeEvent event;
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    std::unique_ptr<IMMDeviceCollection> devices;
    std::unique_ptr<IMMDevice> device;
    std::unique_ptr<IAudioClient> uninitialised;
    ASSERT_EQ(m_backend->CreateEnumerator(&enumerator), S_OK);
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &devices), S_OK);
    ASSERT_EQ(devices->Item(0, &device), S_OK);
    ASSERT_EQ(device->Activate(&uninitialised), S_OK);
    EXPECT_EQ(uninitialised->SetEventHandle(&event), AUDCLNT_E_NOT_INITIALIZED);
    // A render stream has no packets to announce: its reader keeps its own pace.
    EXPECT_EQ(Open(2)->SetEventHandle(&event), E_NOTIMPL);
}

}  // namespace
}  // namespace nubrix::test
