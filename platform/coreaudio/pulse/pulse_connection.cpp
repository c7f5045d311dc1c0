/*
 * Keeps one connection to the PulseAudio server, served by a threaded main loop, and turns its
 * asynchronous calls into waits with a time limit. Open starts the loop, connects and blocks until
 * the context is ready or has failed. Callbacks on the loop thread signal the loop, which wakes
 * WaitLocked to test its condition again. WaitLocked and Complete must be called with the loop's
 * lock held, and not from the loop thread itself.
 */
#include "platform/coreaudio/pulse/pulse_connection.h"

#include "platform/coreaudio/audio_types.h"

namespace nubrix::coreaudio {

namespace {

// Does nothing but wake the waiters. The 0 means that the loop thread does not stay blocked until
// a waiter has accepted the signal.
void SignalLoop(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*tv*/,
                void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void SignalOperation(pa_operation* /*operation*/, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

}  // namespace

// An early return drops the half-built object, and the destructor frees whatever exists by then;
// it copes with a null loop or context.
HRESULT PulseConnection::Open(std::shared_ptr<PulseConnection>* connection) {
    connection->reset();
    std::shared_ptr<PulseConnection> opened(new PulseConnection());
    opened->m_loop = pa_threaded_mainloop_new();
    if (opened->m_loop == nullptr) {
        return E_OUTOFMEMORY;
    }
    pa_threaded_mainloop_set_name(opened->m_loop, "pulse-loop");
    opened->m_context = pa_context_new(pa_threaded_mainloop_get_api(opened->m_loop), "Nubrix");
    if (opened->m_context == nullptr) {
        return E_OUTOFMEMORY;
    }
    pa_context_set_state_callback(opened->m_context, &OnContextState, opened.get());
    if (pa_threaded_mainloop_start(opened->m_loop) < 0) {
        return E_FAIL;
    }
    bool ready = false;
    {
        // The inner block ends the lock before the returns below. Dropping the object there runs
        // the destructor, which stops the loop, and stopping it with the lock held would deadlock.
        Lock lock(*opened);
        // No autospawn: the server belongs to the session, never to this program.
        if (pa_context_connect(opened->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            pa_context* context = opened->m_context;
            // The condition also holds on failure, so a refused connection ends the wait at once
            // instead of at the deadline. Which of the two happened is tested afterwards.
            opened->WaitLocked([context] {
                return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                       pa_context_get_state(context) == PA_CONTEXT_READY;
            });
            ready = pa_context_get_state(context) == PA_CONTEXT_READY;
        }
    }
    if (!ready) {
        return AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
    opened->m_alive.store(true, std::memory_order_release);
    *connection = std::move(opened);
    return S_OK;
}

PulseConnection::~PulseConnection() {
    if (m_loop == nullptr) {
        return;
    }
    // The callback is removed before the disconnect, which would otherwise report a state change
    // to an object being destroyed.
    if (m_context != nullptr) {
        Lock lock(*this);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    // Runs after the lock is released: stopping waits for the loop thread, which may need the lock
    // to finish.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::OnContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        self->m_alive.store(false, std::memory_order_release);
    }
    self->Signal();
}

// Returns the last result of done, so false means the limit passed first. The wait gives up the
// lock while it sleeps and takes it again before done runs.
bool PulseConnection::WaitLocked(const std::function<bool()>& done) const {
    const pa_usec_t deadline =
        pa_rtclock_now() +
        std::chrono::duration_cast<std::chrono::microseconds>(kPulseRequestLimit).count();
    // The wake-up at the deadline ends the wait even if the server never answers.
    pa_time_event* timer = pa_context_rttime_new(m_context, deadline, &SignalLoop, m_loop);
    bool result = done();
    // Any signal on the loop wakes this, including one meant for another waiter, so the condition
    // is tested again after each wake-up.
    while (!result && pa_rtclock_now() < deadline) {
        pa_threaded_mainloop_wait(m_loop);
        result = done();
    }
    if (timer != nullptr) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    }
    return result;
}

// Takes over the caller's reference to the operation and releases it. A null operation, which
// PulseAudio returns when a request could not be issued, counts as failed.
bool PulseConnection::Complete(pa_operation* operation) const {
    if (operation == nullptr) {
        return false;
    }
    pa_operation_set_state_callback(operation, &SignalOperation, m_loop);
    WaitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    const pa_operation_state_t state = pa_operation_get_state(operation);
    // Cancelling keeps the operation's callback from running later, when the data it writes to may
    // be gone. The state was read before, so a timeout returns false.
    if (state == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return state == PA_OPERATION_DONE;
}

// A lost connection outranks the context's error number. Otherwise a missing or killed entity
// means the device is gone, and unlisted errors become E_FAIL.
HRESULT PulseConnection::LastError() const {
    if (!IsAlive()) {
        return AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
    switch (pa_context_errno(m_context)) {
        case PA_ERR_NOENTITY:
        case PA_ERR_KILLED:
            return AUDCLNT_E_DEVICE_INVALIDATED;
        case PA_ERR_NOTSUPPORTED:
        case PA_ERR_INVALID:
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        case PA_ERR_TIMEOUT:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_CONNECTIONREFUSED:
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        default:
            return E_FAIL;
    }
}

}  // namespace nubrix::coreaudio
