// One connection to the PulseAudio server: a threaded main loop and its context.
// Every object made through one enumerator shares it; it closes with the last.
//
// Every wait for the server is bounded, so a server that hangs or dies makes calls
// fail instead of blocking.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/win32/types.h"

namespace nubrix::coreaudio {

// How long a request to the server may take. Local requests answer within
// milliseconds; this only bounds a server that has stopped answering.
inline constexpr std::chrono::milliseconds kPulseRequestLimit{5000};

class PulseConnection {
public:
    // AUDCLNT_E_SERVICE_NOT_RUNNING when no server answers.
    static HRESULT Open(std::shared_ptr<PulseConnection>* connection);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }

    // The loop's lock, held for the lifetime of the object. Never taken on the loop
    // thread (its callbacks already hold it).
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection) : m_loop(connection.m_loop) {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // With the lock held: waits until done() holds or kPulseRequestLimit passes;
    // returns done(). Callbacks that change what done() reads must call Signal.
    bool WaitLocked(const std::function<bool()>& done) const;
    // With the lock held: waits for the operation (which it releases); false when it
    // was cancelled, the server went away or the limit passed.
    bool Complete(pa_operation* operation) const;
    // On the loop thread: wakes every WaitLocked.
    void Signal() const { pa_threaded_mainloop_signal(m_loop, 0); }

    bool IsAlive() const { return m_alive.load(std::memory_order_acquire); }

    // An error of the server or of the connection, as the endpoint calls report it.
    HRESULT LastError() const;

private:
    PulseConnection() = default;
    static void OnContextState(pa_context* context, void* userdata);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::atomic<bool> m_alive{false};
};

}  // namespace nubrix::coreaudio
