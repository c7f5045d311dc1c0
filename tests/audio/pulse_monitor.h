// Listens to what a PulseAudio sink plays, on its monitor source and a connection of
// its own, and notes when each piece of it arrives and how loud it is.
//
// The recording asks the server for no latency of its own: a low-latency reader would
// keep the sink awake and so hide how the sink behaves when only a player uses it.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nubrix::test {

class MonitorRecorder {
public:
    using Clock = std::chrono::steady_clock;

    MonitorRecorder(const std::string& sink, std::uint32_t rate, std::uint32_t channels);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool IsRecording() const { return m_recording; }

    // The arrival time of the first piece that arrived at or after `after` and whose
    // largest sample magnitude satisfies wanted; nothing when none has arrived by the
    // deadline.
    std::optional<Clock::time_point> WaitFor(const std::function<bool(float peak)>& wanted,
                                             Clock::time_point after, Clock::time_point deadline);

private:
    struct Piece {
        Clock::time_point arrived;
        float peak;
    };

    static void OnRead(pa_stream* stream, std::size_t bytes, void* userdata);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_recording = false;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Piece> m_pieces;
};

}  // namespace nubrix::test
