// The device clock of one render stream, as the shared-mode engine keeps it: from
// Start it plays frames at the device rate whether or not the server takes them,
// never past what was written (an empty buffer plays silence, and what is written
// next plays from then), and it stands still while the stream is stopped.
//
// Advanced by the PulseAudio loop thread (Start and Stop run under the loop's lock);
// Played may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace nubrix::coreaudio {

class RenderClock {
public:
    explicit RenderClock(std::uint32_t rate) : m_rate(rate) {}

    // Times are microseconds of one monotonic clock.
    void Start(std::uint64_t nowUsec);
    void Stop(std::uint64_t nowUsec, std::uint64_t written);
    // The frames played by nowUsec, of the written frames counted from the first.
    std::uint64_t Advance(std::uint64_t nowUsec, std::uint64_t written);

    std::uint64_t Played() const { return m_played.load(std::memory_order_acquire); }

private:
    const std::uint32_t m_rate;
    bool m_running = false;
    // The clock plays on from this frame at this time.
    std::uint64_t m_baseFrames = 0;
    std::uint64_t m_baseUsec = 0;
    std::atomic<std::uint64_t> m_played{0};
};

}  // namespace nubrix::coreaudio
