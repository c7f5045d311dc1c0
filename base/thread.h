// Base of every worker thread the program starts: one thread runs the derived class's
// body once; the owner can ask it to stop and wait, set its priority, or let the
// object delete itself when the body returns.
#pragma once

#include <atomic>
#include <cstdint>

class CThread {
public:
    CThread() = default;
    // Does not stop the thread: a derived class whose thread may still run calls Stop
    // in its own destructor.
    virtual ~CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // True when the thread was created; the body starts at once.
    bool Start();
    // Asks the body to return and waits for the thread's clean-up, with no time limit.
    void Stop();
    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_relaxed); }
    // A Windows priority level (THREAD_PRIORITY_* of platform/win32/thread.h).
    void SetPriority(int priority);
    // From now on the object deletes itself when the body returns; it must then have
    // been created with new, and nobody else may delete it.
    void SetAutoDelete() { m_autoDelete.store(true, std::memory_order_relaxed); }

protected:
    // The body; it should poll IsStopRequested often, or wait on something that
    // OnStopRequested wakes.
    virtual void Thread() = 0;
    // Runs in Stop once the request is raised, before the wait: a body that sleeps on
    // an event sets it here.
    virtual void OnStopRequested() {}

private:
    static unsigned ThreadProc(void* self);

    std::atomic<bool> m_stopRequested{false};
    // The running thread's handle, 0 when none; cleared last by the thread itself.
    std::atomic<std::uintptr_t> m_handle{0};
    std::atomic<bool> m_autoDelete{false};
};
