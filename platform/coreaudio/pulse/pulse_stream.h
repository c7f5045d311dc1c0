// One shared-mode stream on a sink or source, with the rings that carry its frames
// between the client's audio thread and the PulseAudio loop thread.
//
// Threads: the client calls come from one audio thread (plus Start, Stop and the
// volume calls from any thread); the callbacks run on the loop thread. The audio
// thread only touches the rings and atomics. The loop thread moves played frames to
// the server on every write request and every few milliseconds, and captured frames
// from the server as they arrive.
//
// A render stream plays as a shared-mode endpoint does: from Start its device clock
// plays the written frames at the device rate, whether or not the server reads, and
// the server takes frames ahead of that clock into its small buffer. A sink that was
// asleep may read a new stream up to 2 s late (an idle null sink); until it reads,
// frames the clock played more than a device period ago are dropped, so the wait
// leaves no lasting delay. A server that is only slow (a busy machine) loses frames
// only when it falls far behind.
#pragma once

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/coreaudio/audio_types.h"
#include "platform/coreaudio/pulse/capture_ring.h"
#include "platform/coreaudio/pulse/pulse_connection.h"
#include "platform/coreaudio/pulse/pulse_endpoints.h"
#include "platform/coreaudio/pulse/render_clock.h"
#include "platform/coreaudio/pulse/render_ring.h"

class CWakeEvent;

namespace nubrix::coreaudio {

class PulseStream {
public:
    // Connects a stream in the endpoint's own rate and channels, not yet started.
    static HRESULT Open(std::shared_ptr<PulseConnection> connection, const PulseEndpoint& endpoint,
                        std::uint32_t bufferFrames, std::shared_ptr<PulseStream>* stream);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    EDataFlow Flow() const { return m_flow; }
    std::uint32_t Channels() const { return m_channels; }
    std::uint32_t BufferFrames() const { return m_bufferFrames; }
    // False once the endpoint or the server has gone.
    bool IsValid() const {
        return !m_failed.load(std::memory_order_acquire) && m_connection->IsAlive();
    }

    HRESULT Start();
    HRESULT Stop();

    // Audio-thread side (render streams have only the render ring, capture streams
    // only the capture ring).
    RenderRing& Render() { return *m_render; }
    CaptureRing& Capture() { return *m_capture; }
    // Render: frames written and not yet played by the device clock, plus what the
    // server still holds of those it took; at most the buffer.
    std::uint32_t RenderPadding() const;

    float ChannelVolume(std::uint32_t channel) const {
        return m_channelVolume[channel].load(std::memory_order_relaxed);
    }
    // Applied by the loop thread shortly after (at the latest when Start runs).
    void SetChannelVolume(std::uint32_t channel, float level);
    // Capture: set by the loop thread whenever captured frames arrive or the stream
    // fails; at once when frames wait already. Takes the loop's lock, so once it
    // returns the loop thread no longer sets the previous event.
    void SetCaptureEvent(CWakeEvent* event);
    // Any thread: a push sets the event only once this many frames wait; 0 every push.
    void SetCaptureThreshold(std::uint32_t frames) {
        m_captureThreshold.store(frames, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }

private:
    PulseStream(std::shared_ptr<PulseConnection> connection, const PulseEndpoint& endpoint,
                std::uint32_t bufferFrames);
    HRESULT Connect(const PulseEndpoint& endpoint);
    void ReadServerVolume();
    void TakeServerVolume(const pa_cvolume& volume);
    HRESULT Cork(bool pause);

    // Loop thread (or with the lock held).
    void Pump();
    void Feed();
    void PlayToClock();
    void ApplyVolume();
    void DrainCapture();
    void SignalCapture();
    static void OnState(pa_stream* stream, void* userdata);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* userdata);
    static void OnRead(pa_stream* stream, std::size_t bytes, void* userdata);
    static void OnTiming(pa_stream* stream, int success, void* userdata);
    static void OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol,
                            void* userdata);
    static void OnSourceOutput(pa_context* context, const pa_source_output_info* info, int eol,
                               void* userdata);
    static void OnTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                       void* userdata);

    const std::shared_ptr<PulseConnection> m_connection;
    const EDataFlow m_flow;
    const std::uint32_t m_channels;
    const std::uint32_t m_rate;
    const std::uint32_t m_bufferFrames;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_tick = nullptr;
    std::optional<RenderRing> m_render;
    RenderClock m_clock;
    // What the server buffers of a render stream at most (its target length), and
    // what it holds of that now.
    std::uint32_t m_serverBufferFrames = 0;  // loop thread
    // Since Start: the server has asked for frames, so it plays the stream; the sink
    // said it would read the stream only after a while.
    bool m_serverReading = false;  // loop thread
    bool m_sinkAsleep = false;     // loop thread
    std::atomic<std::uint32_t> m_serverHeldFrames{0};
    std::optional<CaptureRing> m_capture;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_started{false};
    std::array<std::atomic<float>, PA_CHANNELS_MAX> m_channelVolume;
    std::atomic<bool> m_volumePending{false};
    CWakeEvent* m_captureEvent = nullptr;  // under the loop's lock
    std::atomic<std::uint32_t> m_captureThreshold{0};
};

}  // namespace nubrix::coreaudio
