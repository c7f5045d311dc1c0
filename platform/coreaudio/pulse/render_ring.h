// Played frames between one client thread (the writer) and the PulseAudio loop
// thread (the reader). Neither side allocates, locks or waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace nubrix::coreaudio {

class RenderRing {
public:
    RenderRing(std::uint32_t capacityFrames, std::uint32_t channels);

    std::uint32_t Capacity() const { return m_capacity; }

    // Frames counted from the first ever written: written, and taken or dropped by
    // the reader. Either side may read them.
    std::uint64_t WrittenFrames() const { return m_written.load(std::memory_order_acquire); }
    std::uint64_t ReadFrames() const { return m_read.load(std::memory_order_acquire); }

    // Writer side.
    std::uint32_t Queued() const;
    // Contiguous room for frames (at most Capacity() - Queued()); room that would
    // wrap around the end is a scratch area copied in by Commit.
    float* Reserve(std::uint32_t frames);
    // Makes the first frames of the reserved room readable (silence when silent).
    void Commit(std::uint32_t frames, bool silent);

    // Reader side: *frames in is the most wanted, out what is contiguous from the
    // read position.
    const float* Peek(std::uint32_t* frames) const;
    void Consume(std::uint32_t frames);
    // Drops what is queued before the frame at position (counted as ReadFrames is).
    void DropBefore(std::uint64_t position);

private:
    std::uint32_t m_capacity;
    std::uint32_t m_channels;
    std::vector<float> m_samples;
    std::vector<float> m_scratch;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
    bool m_inScratch = false;  // writer only
};

}  // namespace nubrix::coreaudio
