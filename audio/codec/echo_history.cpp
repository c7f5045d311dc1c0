// Producer side on the receive thread, consumer side on the transmit thread.
#include "audio/codec/echo_history.h"

#include <algorithm>
#include <cstring>

namespace {

// Frames of silence in front of the first played frame of an empty history.
constexpr std::uint64_t kLeadFrames = 2;

}  // namespace

std::uint64_t CEchoHistory::FirstPending(std::uint64_t read) const {
    return std::max(read, m_resetAt.load(std::memory_order_relaxed));
}

bool CEchoHistory::Store(const short* frame, int samples, std::uint64_t sequence,
                         std::uint64_t read) {
    if (sequence - read >= static_cast<std::uint64_t>(kSlots)) {
        return false;
    }
    short* slot = m_frames[sequence % kSlots];
    const std::size_t bytes = static_cast<std::size_t>(std::clamp(samples, 0, kFrameSamples)) * 2;
    if (frame != nullptr) {
        std::memcpy(slot, frame, bytes);
    } else {
        std::memset(slot, 0, bytes);
    }
    m_written.store(sequence + 1, std::memory_order_release);
    return true;
}

void CEchoHistory::Offer(const short* frame, int samples) {
    // The consumer's position frees the slots it has finished reading.
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    std::uint64_t written = m_written.load(std::memory_order_relaxed);
    std::uint64_t pending = written - FirstPending(read);
    while (pending < kLeadFrames) {
        if (!Store(nullptr, samples, written, read)) {
            return;
        }
        ++written;
        ++pending;
    }
    if (pending >= static_cast<std::uint64_t>(kMaxPending)) {
        // Published by the release store of the frame that follows.
        m_resetAt.store(written, std::memory_order_relaxed);
    }
    Store(frame, samples, written, read);
}

void CEchoHistory::Clear() {
    m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
}

int CEchoHistory::Pending() const {
    const std::uint64_t written = m_written.load(std::memory_order_acquire);
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    const std::uint64_t first = FirstPending(read);
    return first < written ? static_cast<int>(written - first) : 0;
}
