#include "platform/coreaudio/pulse/render_clock.h"

#include <algorithm>

namespace nubrix::coreaudio {

void RenderClock::Start(std::uint64_t nowUsec) {
    if (m_running) {
        return;
    }
    m_running = true;
    m_baseFrames = m_played.load(std::memory_order_relaxed);
    m_baseUsec = nowUsec;
}

void RenderClock::Stop(std::uint64_t nowUsec, std::uint64_t written) {
    Advance(nowUsec, written);
    m_running = false;
}

std::uint64_t RenderClock::Advance(std::uint64_t nowUsec, std::uint64_t written) {
    const std::uint64_t played = m_played.load(std::memory_order_relaxed);
    if (!m_running) {
        return played;
    }
    const std::uint64_t elapsed = nowUsec > m_baseUsec ? nowUsec - m_baseUsec : 0;
    std::uint64_t now = m_baseFrames + elapsed * m_rate / 1'000'000;
    if (now >= written) {
        // Run dry: frames written later start playing from this moment.
        now = std::max(played, written);
        m_baseFrames = now;
        m_baseUsec = nowUsec;
    }
    m_played.store(now, std::memory_order_release);
    return now;
}

}  // namespace nubrix::coreaudio
