#include "platform/coreaudio/pulse/pulse_stream.h"

#include <algorithm>

#include "platform/win32/wake_event.h"

namespace nubrix::coreaudio {

namespace {

// What the server itself buffers ahead of the device for a played stream. The
// endpoint buffer (the render ring) holds the rest, so this only needs to ride out
// the loop thread's scheduling.
constexpr pa_usec_t kServerBufferUsec = 40'000;
// Captured audio arrives in pieces of this length, like endpoint packets.
constexpr pa_usec_t kCaptureFragmentUsec = 10'000;
// How often the loop thread tops up the server from the render ring, advances the
// device clock and applies volume changes.
constexpr pa_usec_t kPumpIntervalUsec = 5'000;
// A frame the server has not taken is dropped once the device clock played it this
// long ago: the engine's period while a sink that was asleep has not yet read the
// started stream; otherwise a server that reads late (a busy machine) delays frames
// instead of losing them, unless it falls this far behind.
constexpr pa_usec_t kDevicePeriodUsec = 10'000;
constexpr pa_usec_t kLatePassUsec = 200'000;

// Outcome of one cork request; 0 until the server acknowledges it.
struct Ack {
    int success = 0;
};

void OnAck(pa_stream* /*stream*/, int success, void* userdata) {
    static_cast<Ack*>(userdata)->success = success;
}

}  // namespace

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, const PulseEndpoint& endpoint,
                         std::uint32_t bufferFrames)
    : m_connection(std::move(connection)),
      m_flow(endpoint.flow),
      m_channels(endpoint.sampleFormat.channels),
      m_rate(endpoint.sampleFormat.rate),
      m_bufferFrames(bufferFrames),
      m_clock(m_rate) {
    for (auto& volume : m_channelVolume) {
        volume.store(1.0f, std::memory_order_relaxed);
    }
    if (m_flow == eRender) {
        m_render.emplace(bufferFrames, m_channels);
    } else {
        m_capture.emplace(bufferFrames, m_channels);
    }
}

HRESULT PulseStream::Open(std::shared_ptr<PulseConnection> connection,
                          const PulseEndpoint& endpoint, std::uint32_t bufferFrames,
                          std::shared_ptr<PulseStream>* stream) {
    stream->reset();
    std::shared_ptr<PulseStream> opened(
        new PulseStream(std::move(connection), endpoint, bufferFrames));
    // On failure the half-connected object is destroyed here, after Connect has released the lock
    // that the destructor takes again.
    const HRESULT hr = opened->Connect(endpoint);
    if (FAILED(hr)) {
        return hr;
    }
    *stream = std::move(opened);
    return S_OK;
}

HRESULT PulseStream::Connect(const PulseEndpoint& endpoint) {
    PulseConnection::Lock lock(*m_connection);
    if (!m_connection->IsAlive()) {
        return AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, m_rate,
                                      static_cast<std::uint8_t>(m_channels)};
    m_stream = pa_stream_new(m_connection->Context(),
                             m_flow == eRender ? "Nubrix playback" : "Nubrix capture",
                             &sampleFormat, &endpoint.map);
    if (m_stream == nullptr) {
        return m_connection->LastError();
    }
    pa_stream_set_state_callback(m_stream, &OnState, this);

    // Never moved to another device: when this one goes, the stream fails, as an
    // endpoint stream does.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_ADJUST_LATENCY);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    int connected;
    if (m_flow == eRender) {
        pa_stream_set_write_callback(m_stream, &OnWrite, this);
        attr.tlength =
            static_cast<std::uint32_t>(pa_usec_to_bytes(kServerBufferUsec, &sampleFormat));
        // One frame: after running dry, play resumes with the next frame written,
        // and nothing written is ever skipped.
        attr.prebuf = static_cast<std::uint32_t>(pa_frame_size(&sampleFormat));
        connected = pa_stream_connect_playback(m_stream, endpoint.name.c_str(), &attr, flags,
                                               nullptr, nullptr);
    } else {
        pa_stream_set_read_callback(m_stream, &OnRead, this);
        attr.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentUsec, &sampleFormat));
        connected = pa_stream_connect_record(m_stream, endpoint.name.c_str(), &attr, flags);
    }
    if (connected < 0) {
        return m_connection->LastError();
    }
    pa_stream* stream = m_stream;
    m_connection->WaitLocked([stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    if (state != PA_STREAM_READY) {
        return state == PA_STREAM_CREATING ? AUDCLNT_E_SERVICE_NOT_RUNNING
                                           : m_connection->LastError();
    }
    if (m_flow == eRender) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
        const std::uint32_t tlength = granted != nullptr ? granted->tlength : attr.tlength;
        m_serverBufferFrames = static_cast<std::uint32_t>(tlength / pa_frame_size(&sampleFormat));
    }
    ReadServerVolume();
    m_tick = pa_context_rttime_new(m_connection->Context(), pa_rtclock_now() + kPumpIntervalUsec,
                                   &OnTick, this);
    return S_OK;
}

// Starts from the volume the server gave this stream. A failed query is tolerated, and the volumes
// then stay at 1.0.
void PulseStream::ReadServerVolume() {
    pa_operation* operation =
        m_flow == eRender
            ? pa_context_get_sink_input_info(m_connection->Context(), pa_stream_get_index(m_stream),
                                             &OnSinkInput, this)
            : pa_context_get_source_output_info(
                  m_connection->Context(), pa_stream_get_index(m_stream), &OnSourceOutput, this);
    m_connection->Complete(operation);
}

// Converts the server's cubic scale to linear gain: 32768, half of 65536, becomes 0.125. Slots
// past either channel count are left alone.
void PulseStream::TakeServerVolume(const pa_cvolume& volume) {
    for (std::uint32_t i = 0; i < volume.channels && i < m_channels; ++i) {
        m_channelVolume[i].store(static_cast<float>(pa_sw_volume_to_linear(volume.values[i])),
                                 std::memory_order_relaxed);
    }
}

void PulseStream::OnSinkInput(pa_context* /*context*/, const pa_sink_input_info* info, int eol,
                              void* userdata) {
    if (eol == 0 && info != nullptr) {
        static_cast<PulseStream*>(userdata)->TakeServerVolume(info->volume);
    }
}

void PulseStream::OnSourceOutput(pa_context* /*context*/, const pa_source_output_info* info,
                                 int eol, void* userdata) {
    if (eol == 0 && info != nullptr) {
        static_cast<PulseStream*>(userdata)->TakeServerVolume(info->volume);
    }
}

// The lock keeps callbacks from running while their raw pointer to this object is withdrawn. It is
// released at the end of the body, before the members go, so the connection is still there to
// unlock. Null checks cover a stream whose Connect stopped early.
PulseStream::~PulseStream() {
    PulseConnection::Lock lock(*m_connection);
    if (m_tick != nullptr) {
        pa_threaded_mainloop_get_api(m_connection->Loop())->time_free(m_tick);
    }
    if (m_stream != nullptr) {
        // Cleared before disconnecting, which would otherwise report a state change to an object
        // being destroyed.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        m_captureEvent = nullptr;
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
            pa_stream_disconnect(m_stream);
        }
        pa_stream_unref(m_stream);
    }
}

HRESULT PulseStream::Start() {
    PulseConnection::Lock lock(*m_connection);
    if (!IsValid()) {
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (m_started.load(std::memory_order_relaxed)) {
        return AUDCLNT_E_NOT_STOPPED;
    }
    // Volume and the frames queued so far reach the server before it plays.
    ApplyVolume();
    Pump();
    m_serverReading = false;
    m_sinkAsleep = false;
    const HRESULT hr = Cork(false);
    if (SUCCEEDED(hr)) {
        m_clock.Start(pa_rtclock_now());
        m_started.store(true, std::memory_order_relaxed);
        if (m_render) {
            // The sink's latency says when it will read the stream: an idle null sink
            // first plays out up to 2 s of silence it rendered ahead.
            pa_operation* operation = pa_stream_update_timing_info(m_stream, &OnTiming, this);
            if (operation != nullptr) {
                pa_operation_unref(operation);
            }
        }
    }
    return hr;
}

HRESULT PulseStream::Stop() {
    PulseConnection::Lock lock(*m_connection);
    if (!IsValid()) {
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (!m_started.load(std::memory_order_relaxed)) {
        return S_FALSE;
    }
    const HRESULT hr = Cork(true);
    if (SUCCEEDED(hr)) {
        if (m_render) {
            m_clock.Stop(pa_rtclock_now(), m_render->WrittenFrames());
        }
        m_started.store(false, std::memory_order_relaxed);
    }
    return hr;
}

// Waits for the server's acknowledgement, with the lock held. On failure, IsValid separates a lost
// stream or server from one that is still there but did not answer in time or refused.
HRESULT PulseStream::Cork(bool pause) {
    Ack ack;
    if (!m_connection->Complete(pa_stream_cork(m_stream, pause ? 1 : 0, &OnAck, &ack))) {
        return IsValid() ? AUDCLNT_E_SERVICE_NOT_RUNNING : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (ack.success == 0) {
        return IsValid() ? m_connection->LastError() : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return S_OK;
}

// Takes no lock, so the audio thread may call it. The level is stored before the flag is raised
// with release order, so whoever sees the flag also sees the level. The channel must be below
// Channels().
void PulseStream::SetChannelVolume(std::uint32_t channel, float level) {
    m_channelVolume[channel].store(level, std::memory_order_relaxed);
    m_volumePending.store(true, std::memory_order_release);
}

void PulseStream::SetCaptureEvent(CWakeEvent* event) {
    PulseConnection::Lock lock(*m_connection);
    m_captureEvent = event;
    // Signals at once for what happened before the event was set; otherwise a client could wait on
    // frames already queued or on a stream that has already failed.
    if ((m_capture && m_capture->QueuedFrames() != 0) || !IsValid()) {
        SignalCapture();
    }
}

void PulseStream::SignalCapture() {
    if (m_captureEvent != nullptr) {
        m_captureEvent->Set();
    }
}

void PulseStream::ApplyVolume() {
    // The flag is cleared before the levels are read, so a level changed during the copy raises it
    // again and goes out on a later tick.
    if (!m_volumePending.exchange(false, std::memory_order_acq_rel) ||
        pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        return;
    }
    pa_cvolume volume;
    volume.channels = static_cast<std::uint8_t>(m_channels);
    for (std::uint32_t i = 0; i < m_channels; ++i) {
        // The inverse of TakeServerVolume: a linear 0.125 is sent as 32768.
        volume.values[i] =
            pa_sw_volume_from_linear(m_channelVolume[i].load(std::memory_order_relaxed));
    }
    const std::uint32_t index = pa_stream_get_index(m_stream);
    pa_operation* operation = m_flow == eRender
                                  ? pa_context_set_sink_input_volume(m_connection->Context(), index,
                                                                     &volume, nullptr, nullptr)
                                  : pa_context_set_source_output_volume(
                                        m_connection->Context(), index, &volume, nullptr, nullptr);
    // Nobody waits for this request, as the loop thread must not block; only the reference to it
    // is given up.
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

void PulseStream::Pump() {
    if (!m_render || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        return;
    }
    Feed();
    PlayToClock();
}

void PulseStream::Feed() {
    const std::size_t writable = pa_stream_writable_size(m_stream);
    if (writable == static_cast<std::size_t>(-1)) {
        return;
    }
    const std::size_t frameBytes = std::size_t{m_channels} * sizeof(float);
    auto wanted = static_cast<std::uint32_t>(writable / frameBytes);
    while (wanted > 0) {
        std::uint32_t frames = wanted;
        const float* data = m_render->Peek(&frames);
        if (frames == 0 || pa_stream_write(m_stream, data, frames * frameBytes, nullptr, 0,
                                           PA_SEEK_RELATIVE) < 0) {
            break;
        }
        // Counted as held before they leave the ring, so the padding never dips.
        m_serverHeldFrames.store(
            std::min(m_serverBufferFrames,
                     m_serverHeldFrames.load(std::memory_order_relaxed) + frames),
            std::memory_order_relaxed);
        m_render->Consume(frames);
        wanted -= frames;
    }
    // The server asks for what its buffer lacks.
    const std::size_t missing = pa_stream_writable_size(m_stream);
    if (missing != static_cast<std::size_t>(-1)) {
        const auto missingFrames = static_cast<std::uint32_t>(
            std::min<std::size_t>(missing / frameBytes, m_serverBufferFrames));
        m_serverHeldFrames.store(m_serverBufferFrames - missingFrames, std::memory_order_relaxed);
    }
}

void PulseStream::PlayToClock() {
    const std::uint64_t played = m_clock.Advance(pa_rtclock_now(), m_render->WrittenFrames());
    const std::uint64_t late =
        (m_sinkAsleep && !m_serverReading ? kDevicePeriodUsec : kLatePassUsec) * m_rate /
        PA_USEC_PER_SEC;
    if (played > late) {
        m_render->DropBefore(played - late);
    }
}

std::uint32_t PulseStream::RenderPadding() const {
    const std::uint64_t written = m_render->WrittenFrames();
    const std::uint64_t read = std::min(written, m_render->ReadFrames());
    const std::uint64_t played = std::min(written, std::max(read, m_clock.Played()));
    // Frames still in the ring count even when the clock has passed them, until the
    // loop thread drops them: they take room.
    const std::uint64_t padding = std::max(
        written - read, written - played + m_serverHeldFrames.load(std::memory_order_relaxed));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(padding, m_bufferFrames));
}

void PulseStream::DrainCapture() {
    const std::size_t frameBytes = std::size_t{m_channels} * sizeof(float);
    bool pushed = false;
    while (pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        m_capture->Push(data, static_cast<std::uint32_t>(bytes / frameBytes));
        pa_stream_drop(m_stream);
        pushed = true;
    }
    // The reader's threshold is loaded after the push: a reader that lowers it looks at
    // the queue afterwards, so one of the two sees the frames (a fence on each side).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (pushed && m_capture->QueuedFrames() >= m_captureThreshold.load(std::memory_order_relaxed)) {
        SignalCapture();
    }
}

void PulseStream::OnState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        // Never reset, so IsValid stays false from here on. The signal below lets a capture client
        // waiting for frames notice the failure.
        self->m_failed.store(true, std::memory_order_release);
        self->SignalCapture();
    }
    // Wakes Connect and any request in progress, so that they check their condition again.
    self->m_connection->Signal();
}

void PulseStream::OnWrite(pa_stream* /*stream*/, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    // The server asks for more only as it plays.
    self->m_serverReading = true;
    self->Pump();
}

void PulseStream::OnTiming(pa_stream* stream, int success, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    // Asleep when it will not get to the stream before what the server holds has played.
    if (timing != nullptr && timing->sink_usec > kServerBufferUsec) {
        self->m_sinkAsleep = true;
    }
}

void PulseStream::OnRead(pa_stream* /*stream*/, std::size_t /*bytes*/, void* userdata) {
    static_cast<PulseStream*>(userdata)->DrainCapture();
}

// Covers what write requests cannot: if the ring was empty when the server asked, frames queued
// later would wait for another request. It is also how volume changes reach the server while the
// stream runs.
void PulseStream::OnTick(pa_mainloop_api* /*api*/, pa_time_event* event,
                         const struct timeval* /*tv*/, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    self->Pump();
    self->ApplyVolume();
    // Armed again on every tick, whether or not the stream is started.
    pa_context_rttime_restart(self->m_connection->Context(), event,
                              pa_rtclock_now() + kPumpIntervalUsec);
}

}  // namespace nubrix::coreaudio
