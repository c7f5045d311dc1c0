#include "platform/coreaudio/pulse/render_ring.h"

#include <algorithm>
#include <cstring>

namespace nubrix::coreaudio {

RenderRing::RenderRing(std::uint32_t capacityFrames, std::uint32_t channels)
    : m_capacity(capacityFrames),
      m_channels(channels),
      m_samples(static_cast<std::size_t>(capacityFrames) * channels),
      m_scratch(static_cast<std::size_t>(capacityFrames) * channels) {}

std::uint32_t RenderRing::Queued() const {
    return static_cast<std::uint32_t>(m_written.load(std::memory_order_relaxed) -
                                      m_read.load(std::memory_order_acquire));
}

float* RenderRing::Reserve(std::uint32_t frames) {
    const std::uint32_t start =
        static_cast<std::uint32_t>(m_written.load(std::memory_order_relaxed) % m_capacity);
    m_inScratch = start + frames > m_capacity;
    return m_inScratch ? m_scratch.data() : m_samples.data() + std::size_t{start} * m_channels;
}

void RenderRing::Commit(std::uint32_t frames, bool silent) {
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    const std::uint32_t start = static_cast<std::uint32_t>(written % m_capacity);
    // The part before the end of the ring. With capacity 8, start 6 and 5 frames, first is 2 and
    // the other 3 go to the front.
    const std::uint32_t first = std::min(frames, m_capacity - start);
    const std::size_t firstSamples = std::size_t{first} * m_channels;
    const std::size_t restSamples = std::size_t{frames - first} * m_channels;
    float* const at = m_samples.data() + std::size_t{start} * m_channels;
    if (silent) {
        std::fill_n(at, firstSamples, 0.0f);
        std::fill_n(m_samples.data(), restSamples, 0.0f);
    } else if (m_inScratch) {
        std::memcpy(at, m_scratch.data(), firstSamples * sizeof(float));
        std::memcpy(m_samples.data(), m_scratch.data() + firstSamples, restSamples * sizeof(float));
    }
    m_inScratch = false;
    m_written.store(written + frames, std::memory_order_release);
}

const float* RenderRing::Peek(std::uint32_t* frames) const {
    const std::uint64_t read = m_read.load(std::memory_order_relaxed);
    const std::uint32_t readable =
        static_cast<std::uint32_t>(m_written.load(std::memory_order_acquire) - read);
    // A wrapped stretch takes two rounds: with capacity 8, read at 14 and 5 readable, Peek gives 2
    // frames, then 3 after Consume(2).
    const std::uint32_t start = static_cast<std::uint32_t>(read % m_capacity);
    *frames = std::min({*frames, readable, m_capacity - start});
    return m_samples.data() + std::size_t{start} * m_channels;
}

void RenderRing::Consume(std::uint32_t frames) {
    m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

void RenderRing::DropBefore(std::uint64_t position) {
    const std::uint64_t read = m_read.load(std::memory_order_relaxed);
    const std::uint64_t to = std::min(position, m_written.load(std::memory_order_acquire));
    if (to > read) {
        m_read.store(to, std::memory_order_release);
    }
}

}  // namespace nubrix::coreaudio
