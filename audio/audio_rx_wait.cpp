// How the receive thread waits between passes: on its socket, its wake-up event and,
// while there is audio for it to move, the next pass a 1 ms poll would have made. Its
// passes come at the moments they came when it polled, or earlier, never later.
// Receive thread only, apart from the event's Set.
#include <chrono>

#include "audio/audio_rx_loop_state.h"
#include "base/ip_socket.h"
#include "base/ring_buffer.h"
#include "platform/win32/time.h"

namespace {

using Clock = std::chrono::steady_clock;

// The polling thread's sleep.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

}  // namespace

void CAudioRxFilter::OnStopRequested() {
    m_wakeEvent.Set();
}

void CAudioRxFilter::CountWake(CWakeEvent::WakeReason reason) {
    if (!m_wakes.Count(reason)) {
        // The wait cannot be trusted: sleep as the polling thread did.
        Sleep(1);
    }
}

bool CAudioRxFilter::IsRenderDue(LoopState& state) {
    // ASIO and the telephone channel read the ring themselves.
    if (m_bAsioDriver.load(std::memory_order_relaxed) != 0 ||
        m_bTelephoneOutput.load(std::memory_order_relaxed)) {
        return false;
    }
    if (m_pRingBuffer->IsStarved()) {
        state.ringDraining = false;
        return false;
    }
    // A pass plays one render block and leaves the rest to the next, and an ended ring
    // starves only on the read that finds it empty. Both passes come when the polling
    // thread made them: the rate check and the jitter buffer see the ring's level.
    return state.ringDraining || m_pRingBuffer->GetCount() > 0;
}

void CAudioRxFilter::WaitForWork(LoopState& state, CIpSocket* socket) {
    const int descriptor = socket->GetDescriptor();
    Clock::time_point deadline = Clock::time_point::max();
    // Without a socket or an event to end the wait, the thread polls as it always did.
    if (IsRenderDue(state) || descriptor < 0 || !m_wakeEvent.IsValid()) {
        deadline = Clock::now() + kPollInterval;
    }
    CountWake(m_wakeEvent.WaitUntil(deadline, descriptor));
}

void CAudioRxFilter::Pause() {
    const Clock::time_point deadline = Clock::now() + kPollInterval;
    bool signalled = false;
    for (;;) {
        const CWakeEvent::WakeReason reason = m_wakeEvent.WaitUntil(deadline);
        if (reason != CWakeEvent::WakeReason::kSignalled || IsStopRequested()) {
            CountWake(reason);
            break;
        }
        signalled = true;
    }
    // The signal still wants the pass it would have woken.
    if (signalled) {
        m_wakeEvent.Set();
    }
}
