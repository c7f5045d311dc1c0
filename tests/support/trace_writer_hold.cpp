/*
 * Parks the trace queue's writer thread at a gate that counts its holds. A hold raises the count,
 * closes the gate, wakes the writer and sleeps until the writer reports itself parked or none is
 * running. The last release, or the opening at process exit, lets the writer go on. One mutex and
 * one condition variable serve both sides.
 */
#include "tests/support/trace_writer_hold.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/trace_queue.h"

namespace nubrix::test {
namespace {

// The one gate of the process, set once and never destroyed: the writer may be in it
// while the process ends.
class CHoldGate final : public trace::ITraceWriterGate {
public:
    static CHoldGate& Instance() {
        static CHoldGate* const gate = [] {
            auto* made = new CHoldGate();
            trace::SetTraceWriterGate(made);
            return made;
        }();
        return *gate;
    }

    void Hold() {
        std::unique_lock lock(m_mutex);
        ++m_holds;
        m_bClosed.store(true, std::memory_order_release);
        // The writer needs this mutex to park, so it is woken with the mutex free.
        lock.unlock();
        trace::WakeTraceWriter();
        lock.lock();
        m_changed.wait(lock, [&] { return m_bParked || !trace::IsTraceWriterRunning(); });
    }

    void Release() {
        {
            std::lock_guard lock(m_mutex);
            // With two holds alive, the first release takes the count from 2 to 1 and the gate
            // stays closed.
            if (--m_holds == 0) {
                m_bClosed.store(false, std::memory_order_release);
            }
        }
        m_changed.notify_all();
    }

    bool IsClosed() const override { return m_bClosed.load(std::memory_order_acquire); }

    void WaitUntilOpen() override {
        std::unique_lock lock(m_mutex);
        m_bParked = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_holds == 0 || m_bExiting; });
        m_bParked = false;
    }

    void OpenForExit() override {
        {
            std::lock_guard lock(m_mutex);
            // Overrides the count, which may still be above zero here.
            m_bExiting = true;
            m_bClosed.store(false, std::memory_order_release);
        }
        m_changed.notify_all();
    }

private:
    CHoldGate() = default;

    std::atomic<bool> m_bClosed{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holds = 0;
    bool m_bParked = false;
    bool m_bExiting = false;
};

}  // namespace

CTraceWriterHold::CTraceWriterHold() {
    CHoldGate::Instance().Hold();
}

CTraceWriterHold::~CTraceWriterHold() {
    CHoldGate::Instance().Release();
}

}  // namespace nubrix::test
