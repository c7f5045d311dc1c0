// A PulseAudio capture stream that sets a wake event: a reader that only sleeps on the
// event, never polling, gets every captured sample and learns of the device's loss.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/win32/wake_event.h"
#include "tests/audio/pulse_stream_helpers.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct LossCase {
    const char* title;
    bool killServer;  // else the source's module is unloaded
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its title
// instead of the raw bytes of the struct.
void PrintTo(const LossCase& c, std::ostream* out) {
    *out << c.title;
}

// Each parameter runs on a new fixture and therefore its own daemon, so killing the server in one
// case cannot disturb the other. The event is a member, which makes it outlive the stream that a
// test body opens and attaches to it.
class PulseCaptureEventTest : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override {
        coreaudio::SetAudioBackend(nullptr);
        ASSERT_TRUE(m_daemon.IsRunning()) << m_daemon.Log();
    }

    // Takes every packet that waits; false once a call fails.
    bool Drain(IAudioCaptureClient& capture, std::vector<float>* samples) {
        // One wake-up may stand for several packets. Leaving the loop after the first would let
        // the reader go back to sleep with audio still queued.
        for (;;) {
            UINT32 frames = 0;
            if (FAILED(capture.GetNextPacketSize(&frames))) {
                return false;
            }
            if (frames == 0) {
                return true;
            }
            BYTE* data = nullptr;
            DWORD flags = 0;
            if (FAILED(capture.GetBuffer(&data, &frames, &flags, nullptr, nullptr))) {
                return false;
            }
            const auto* taken = reinterpret_cast<const float*>(data);
            // Packets flagged silent are left out altogether, not stored as zeros. The callers
            // compare only non-zero samples, so this does not change their result.
            if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) == 0) {
                samples->insert(samples->end(), taken, taken + std::size_t{frames} * kChannels);
            }
            if (FAILED(capture.ReleaseBuffer(frames))) {
                return false;
            }
        }
    }

    PulseDaemon m_daemon;
    CWakeEvent m_event;
};

TEST_P(PulseCaptureEventTest, ReaderThatOnlyWaitsGetsEverySampleAndTheLoss) {
    std::string fifo;
    const int module =
        m_daemon.AddPipeSource("microphone", "Test Microphone", kRate, kChannels, &fifo);
    ASSERT_GE(module, 0) << m_daemon.Log();
    FifoWriter microphone(fifo, kChannels);
    ASSERT_TRUE(microphone.IsOpen());
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eCapture, "Test Microphone", &stream));
    std::unique_ptr<IAudioCaptureClient> capture;
    ASSERT_EQ(stream.client->GetService(&capture), S_OK);
    // The event is attached before Start, so no packet can arrive without an event to signal it.
    ASSERT_EQ(stream.client->SetEventHandle(&m_event), S_OK);
    ASSERT_EQ(stream.client->Start(), S_OK);

    // This is 48000 / 5 * 2 = 19200 samples, or 0.2 s of stereo. That is below the 60000 samples
    // after which Pattern repeats, so a lost, doubled or reordered sample shows up in the
    // comparison.
    const std::vector<float> pattern = Pattern(kRate / 5 * kChannels);
    ASSERT_TRUE(microphone.Write(pattern));
    std::vector<float> captured;
    // Only non-zero samples count, because the source may deliver silence around the pattern. A
    // missing wake-up fails the wait at its limit.
    while (NonZero(captured).size() < pattern.size()) {
        ASSERT_EQ(m_event.Wait(kAudioLimit), CWakeEvent::WakeReason::kSignalled)
            << NonZero(captured).size() << " of " << pattern.size() << " samples";
        ASSERT_TRUE(Drain(*capture, &captured));
    }
    EXPECT_EQ(NonZero(captured), pattern);

    if (GetParam().killServer) {
        m_daemon.Kill();
    } else {
        ASSERT_TRUE(m_daemon.UnloadModule(module));
    }
    // A wake-up here may still be for ordinary packets, in which case Drain succeeds and the
    // reader waits again. Only a failed call ends the loop, so a loss that is never signalled
    // fails the wait.
    bool streaming = true;
    while (streaming) {
        ASSERT_EQ(m_event.Wait(kAudioLimit), CWakeEvent::WakeReason::kSignalled);
        streaming = Drain(*capture, &captured);
    }
    UINT32 frames = 0;
    EXPECT_EQ(capture->GetNextPacketSize(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
    // Detaching the event has to work even on a stream whose device is lost.
    EXPECT_EQ(stream.client->SetEventHandle(nullptr), S_OK);
}

// The title becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PulseCaptureEventTest,
                         ::testing::Values(LossCase{"SourceUnloaded", false},
                                           LossCase{"ServerDies", true}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(PulseRenderEventTest, RenderStreamCannotSignal) {
    coreaudio::SetAudioBackend(nullptr);
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Log();
    std::string fifo;
    ASSERT_GE(daemon.AddPipeSink("speakers", "Test Speakers", kRate, kChannels, &fifo), 0)
        << daemon.Log();
    FifoReader speakers(fifo);
    SharedStream stream;
    ASSERT_TRUE(OpenEndpointStream(eRender, "Test Speakers", &stream));
    CWakeEvent event;
    EXPECT_EQ(stream.client->SetEventHandle(&event), E_NOTIMPL);
}

}  // namespace
}  // namespace nubrix::test
