// When a scripted capture stream sets its wake event: for each packet that becomes
// ready to a started stream, and for an endpoint that goes away, never for a stream
// that dropped the event.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/com.h"
#include "platform/win32/wake_event.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"

namespace nubrix::coreaudio {
namespace {

// Each test gives the fixture's event to a stream, makes the stream or the backend act, and then
// polls the event without waiting. Everything runs on the test's thread, so a signal must already
// be set when the triggering call returns. The order of SetEventHandle, Start and Queue is what
// varies between tests, because it decides which call has to set the event.
constexpr REFERENCE_TIME kOneSecond = 10'000'000;

class ScriptedCaptureEventTest : public ::testing::Test {
protected:
    ScriptedCaptureEventTest() : m_backend(InstallScriptedAudioBackend()) {
        m_backend->AddEndpoint(
            {.id = "mic", .flow = eCapture, .friendlyName = "Mic", .channels = 1, .rate = 16000});
        m_backend->AddEndpoint(
            {.id = "out", .flow = eRender, .friendlyName = "Out", .channels = 1, .rate = 16000});
    }
    ~ScriptedCaptureEventTest() override { SetAudioBackend(nullptr); }

    // With initialize false the client is activated and nothing more. The device is kept in
    // m_device, which the next Open replaces, so tests let go of the earlier client first.
    std::unique_ptr<IAudioClient> Open(EDataFlow flow, bool initialize = true) {
        std::unique_ptr<IMMDeviceEnumerator> enumerator;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator), S_OK);
        std::unique_ptr<IMMDeviceCollection> collection;
        EXPECT_EQ(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection), S_OK);
        EXPECT_EQ(collection->Item(0, &m_device), S_OK);
        std::unique_ptr<IAudioClient> client;
        EXPECT_EQ(m_device->Activate(&client), S_OK);
        WAVEFORMATEXTENSIBLE format{};
        EXPECT_EQ(client->GetMixFormat(&format), S_OK);
        if (initialize) {
            EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0, &format),
                      S_OK);
        }
        return client;
    }

    bool Signalled() {
        // A zero timeout makes this a poll: it reports a signal already given and never blocks for
        // a later one.
        return m_event.Wait(std::chrono::microseconds(0)) == CWakeEvent::WakeReason::kSignalled;
    }
    void Queue() { m_backend->QueueCapturePacket("mic", {0.5f, 0.25f}); }

    std::shared_ptr<ScriptedAudioBackend> m_backend;
    std::unique_ptr<IMMDevice> m_device;
    CWakeEvent m_event;
};

TEST_F(ScriptedCaptureEventTest, EachReadyPacketSetsTheEvent) {
    std::unique_ptr<IAudioClient> client = Open(eCapture);
    ASSERT_EQ(client->SetEventHandle(&m_event), S_OK);
    Queue();
    EXPECT_FALSE(Signalled()) << "a stopped stream has nothing ready";
    ASSERT_EQ(client->Start(), S_OK);
    EXPECT_TRUE(Signalled()) << "what waited before Start is ready with it";
    std::unique_ptr<IAudioCaptureClient> capture;
    ASSERT_EQ(client->GetService(&capture), S_OK);
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
    // The only packet has been taken and no new one came, so the signal seen after Start must not
    // show again.
    EXPECT_FALSE(Signalled());
    Queue();
    EXPECT_TRUE(Signalled());
    Queue();
    EXPECT_TRUE(Signalled()) << "one set per packet, the reader having taken the last";
}

TEST_F(ScriptedCaptureEventTest, PacketsWaitingWhenTheEventComesSetItAtOnce) {
    std::unique_ptr<IAudioClient> client = Open(eCapture);
    ASSERT_EQ(client->Start(), S_OK);
    Queue();
    // The packet became ready before there was an event to set. Without a signal here, a thread
    // waiting on the event would sleep beside a waiting packet until the next one came.
    ASSERT_EQ(client->SetEventHandle(&m_event), S_OK);
    EXPECT_TRUE(Signalled());
}

TEST_F(ScriptedCaptureEventTest, RemovedEndpointSetsTheEvent) {
    std::unique_ptr<IAudioClient> client = Open(eCapture);
    ASSERT_EQ(client->SetEventHandle(&m_event), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    // Starting with an empty queue sets nothing, so the signal seen below can only come from the
    // removal.
    EXPECT_FALSE(Signalled());
    m_backend->RemoveEndpoint("mic");
    EXPECT_TRUE(Signalled());
    UINT32 frames = 0;
    EXPECT_EQ(client->GetCurrentPadding(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
}

TEST_F(ScriptedCaptureEventTest, DroppedEventIsNoLongerSet) {
    // Two ways to let go of the event. In the second, the capture service outlives the client, so
    // the stream's remaining parts must not go on using the event.
    const struct {
        const char* name;
        std::function<void(std::unique_ptr<IAudioClient>&)> drop;
    } cases[] = {
        {"null event", [](auto& client) { ASSERT_EQ(client->SetEventHandle(nullptr), S_OK); }},
        {"client gone, capture service kept", [](auto& client) { client.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IAudioClient> client = Open(eCapture);
        std::unique_ptr<IAudioCaptureClient> capture;
        ASSERT_EQ(client->GetService(&capture), S_OK);
        ASSERT_EQ(client->SetEventHandle(&m_event), S_OK);
        ASSERT_EQ(client->Start(), S_OK);
        c.drop(client);
        // Clears whatever was set before the drop, so that a signal found below must have come
        // after it.
        m_event.Reset();
        // A packet and a removal are the two things that signal a started stream; both are tried
        // before the single check.
        Queue();
        m_backend->RemoveEndpoint("mic");
        EXPECT_FALSE(Signalled());
        // The next round opens mic again, so it must be back in the collection.
        m_backend->AddEndpoint(
            {.id = "mic", .flow = eCapture, .friendlyName = "Mic", .channels = 1, .rate = 16000});
    }
}

TEST_F(ScriptedCaptureEventTest, RefusedWhereNothingCanSignal) {
    // This stream is initialized, so it is refused for its direction and not for its state.
    EXPECT_EQ(Open(eRender)->SetEventHandle(&m_event), E_NOTIMPL);
    EXPECT_EQ(Open(eCapture, false)->SetEventHandle(&m_event), AUDCLNT_E_NOT_INITIALIZED);
    // Scripted last, so the two results above come from the streams themselves. From here even an
    // initialized capture stream, which otherwise accepts the event, refuses it.
    m_backend->SetEventHandleResult(E_NOTIMPL);
    EXPECT_EQ(Open(eCapture)->SetEventHandle(&m_event), E_NOTIMPL);
}

}  // namespace
}  // namespace nubrix::coreaudio
