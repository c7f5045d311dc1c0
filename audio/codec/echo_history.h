// Played frames on their way to the echo canceller: the receive thread offers each
// decoded frame (producer), the transmit thread takes the oldest one for every frame
// it encodes (consumer). No lock and no allocation: the frames live in a fixed ring,
// each side moves only its own position, and the release store of a position
// publishes the slot it covers. The history keeps at most 20 frames; an offer that
// finds it full drops them all and starts again with the new frame.
#pragma once

#include <atomic>
#include <cstdint>

class CEchoHistory {
public:
    // Frames the history keeps at most.
    static constexpr int kMaxPending = 20;
    // Room for one frame: 20 ms at 96000 Hz.
    static constexpr int kFrameSamples = 1920;
    // A reset on overflow happens on the producer side: the new frames go in behind
    // the dropped ones, which the consumer may still be reading until it takes its
    // next frame. The 12 extra slots give it 240 ms of 20 ms frames to do so; an
    // offer that would reach the slot it may be reading is dropped instead.
    static constexpr int kSlots = 32;

    CEchoHistory() = default;
    CEchoHistory(const CEchoHistory&) = delete;
    CEchoHistory& operator=(const CEchoHistory&) = delete;

    // Producer. Keeps the first kFrameSamples samples of the frame. From an empty
    // history two frames of silence go in first, so that a played frame meets the
    // microphone two frames later.
    void Offer(const short* frame, int samples);

    // Consumer. Hands the oldest pending frame to use(const short*) and removes it
    // once use returns; false when nothing is pending.
    template <typename Use>
    bool TakeOldest(Use&& use);
    // Consumer. Drops every pending frame.
    void Clear();

    // Pending frames; exact while the producer is idle.
    int Pending() const;

private:
    // The first pending sequence number: past the consumer's position and past the
    // last reset.
    std::uint64_t FirstPending(std::uint64_t read) const;
    // Stores a frame (null: silence) as sequence number `sequence`; false when that
    // slot may still be in use by the consumer, whose position was `read`.
    bool Store(const short* frame, int samples, std::uint64_t sequence, std::uint64_t read);

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    // Sequence numbers never wrap in practice (2^64 frames); slot = number % kSlots.
    // Written by the producer: frames stored, and the first frame after the last reset.
    alignas(64) std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_resetAt{0};
    // Written by the consumer: the next frame to take.
    alignas(64) std::atomic<std::uint64_t> m_read{0};
    alignas(64) short m_frames[kSlots][kFrameSamples] = {};
};

template <typename Use>
bool CEchoHistory::TakeOldest(Use&& use) {
    // The acquire of the producer's position makes the reset it stored before visible.
    const std::uint64_t written = m_written.load(std::memory_order_acquire);
    const std::uint64_t next = FirstPending(m_read.load(std::memory_order_relaxed));
    if (next >= written) {
        m_read.store(next, std::memory_order_release);
        return false;
    }
    use(static_cast<const short*>(m_frames[next % kSlots]));
    m_read.store(next + 1, std::memory_order_release);
    return true;
}
