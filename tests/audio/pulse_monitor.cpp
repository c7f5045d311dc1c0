/*
 * Records a sink's monitor source through PulseAudio and reduces each chunk to an arrival time and
 * a peak. The constructor brings up main loop, context and stream in that order and returns at the
 * first failure, which leaves m_recording false. From then on the loop's thread appends pieces in
 * OnRead while the caller's thread searches them in WaitFor. The loop lock guards the PulseAudio
 * objects; m_mutex guards the list of pieces.
 */
#include "tests/audio/pulse_monitor.h"

#include <algorithm>
#include <cmath>

#include "tests/support/wait_until.h"

namespace nubrix::test {

namespace {

constexpr std::chrono::milliseconds kConnectLimit{20000};
// Small pieces, so that an arrival time tells when the sink played the piece.
constexpr pa_usec_t kPieceUsec = 5'000;

// Once the loop thread runs, other threads may touch the context or stream only while holding this
// lock.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

}  // namespace

MonitorRecorder::MonitorRecorder(const std::string& sink, std::uint32_t rate,
                                 std::uint32_t channels) {
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr) {
        return;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Nubrix test monitor");
    if (m_context == nullptr) {
        return;
    }
    // Connecting before the loop thread starts needs no lock.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_loop) < 0) {
        return;
    }
    // A failed context also ends the wait, so a refused connection doesn't use up the whole limit.
    // The lock is held per poll, which lets the loop thread make progress in between.
    const auto contextSettled = [this] {
        LoopLock lock(m_loop);
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!WaitUntil(contextSettled, kConnectLimit)) {
        return;
    }
    {
        // This scope must close before the wait for the stream: a lock held across it would keep
        // the loop thread from completing the connection.
        LoopLock lock(m_loop);
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            return;
        }
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, static_cast<std::uint8_t>(channels)};
        m_stream = pa_stream_new(m_context, "Nubrix test monitor", &format, nullptr);
        if (m_stream == nullptr) {
            return;
        }
        pa_stream_set_read_callback(m_stream, &OnRead, this);
        pa_buffer_attr attr;
        // The value -1 leaves a field to the server. Only fragsize is chosen: 5 ms of stereo float
        // at 48000 Hz is 240 frames of 8 bytes, 1920 bytes.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kPieceUsec, &format));
        // No PA_STREAM_ADJUST_LATENCY: the piece size is only how data is handed over.
        const std::string monitor = sink + ".monitor";
        if (pa_stream_connect_record(m_stream, monitor.c_str(), &attr, PA_STREAM_NOFLAGS) < 0) {
            return;
        }
    }
    const auto streamSettled = [this] {
        LoopLock lock(m_loop);
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (WaitUntil(streamSettled, kConnectLimit)) {
        LoopLock lock(m_loop);
        m_recording = pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
}

MonitorRecorder::~MonitorRecorder() {
    if (m_loop == nullptr) {
        return;
    }
    // Stopping joins the loop thread, so no callback runs past this point and the teardown needs
    // no lock.
    pa_threaded_mainloop_stop(m_loop);
    if (m_stream != nullptr) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    if (m_context != nullptr) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
}

std::optional<MonitorRecorder::Clock::time_point> MonitorRecorder::WaitFor(
    const std::function<bool(float peak)>& wanted, Clock::time_point after,
    Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    // An index survives the vector growing while the wait releases the mutex, and spares testing a
    // piece twice. Pieces are never removed, so even a deadline already past finds earlier
    // arrivals.
    std::size_t checked = 0;
    for (;;) {
        for (; checked < m_pieces.size(); ++checked) {
            const Piece& piece = m_pieces[checked];
            if (piece.arrived >= after && wanted(piece.peak)) {
                return piece.arrived;
            }
        }
        // A piece can slip in just as the wait times out, so giving up also requires that none is
        // left unchecked.
        if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout &&
            checked == m_pieces.size()) {
            return std::nullopt;
        }
    }
}

void MonitorRecorder::OnRead(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<MonitorRecorder*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        float peak = 0.0f;
        // Null data with a nonzero size is a hole in the stream: it counts as silence and still
        // has to be dropped.
        if (data != nullptr) {
            const auto* samples = static_cast<const float*>(data);
            for (std::size_t i = 0; i < bytes / sizeof(float); ++i) {
                peak = std::max(peak, std::fabs(samples[i]));
            }
        }
        // Dropping invalidates data, so the peak is taken first.
        pa_stream_drop(stream);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_pieces.push_back({Clock::now(), peak});
        }
        self->m_arrived.notify_all();
    }
}

}  // namespace nubrix::test
