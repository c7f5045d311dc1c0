/*
 * Runs a derived class's body on its own thread and tracks it through one atomic handle, non-zero
 * from Start until the thread's clean-up. Stop raises a flag, calls the wake-up hook and polls the
 * handle; the thread itself closes and clears it, which ends the polling.
 */
#include "base/thread.h"

#include <cerrno>

#include "base/debug_print.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"

namespace {

constexpr unsigned kStopWarningSleeps = 250;

HANDLE AsHandle(std::uintptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

unsigned HandleId(std::uintptr_t value) {
    return static_cast<unsigned>(value);
}

}  // namespace

bool CThread::Start() {
    if (const std::uintptr_t running = m_handle.load(std::memory_order_acquire)) {
        DebugPrint(
            "***ERROR*** Attempt to start a thread that is already running ... Handle: 0x%04x",
            HandleId(running));
        return false;
    }
    // Suspended, so the handle is stored before the body can reach its clean-up.
    unsigned threadId = 0;
    const std::uintptr_t handle =
        _beginthreadex(nullptr, 0, &CThread::ThreadProc, this, CREATE_SUSPENDED, &threadId);
    if (handle == 0) {
        DebugPrint("***ERROR*** Failed to start thread ... Error Code: %d", errno);
        return false;
    }
    m_handle.store(handle, std::memory_order_release);
    // From here the body may finish and an auto-deleting object may be gone, so no member is
    // touched after this call.
    ResumeThread(AsHandle(handle));
    return true;
}

// Must not be called from the body itself: the handle is cleared only after the body returns, so
// the wait would never end.
void CThread::Stop() {
    m_stopRequested.store(true, std::memory_order_relaxed);
    OnStopRequested();
    unsigned sleeps = 0;
    while (const std::uintptr_t handle = m_handle.load(std::memory_order_acquire)) {
        Sleep(1);
        ++sleeps;
        if (sleeps % kStopWarningSleeps == 0) {
            DebugPrint(
                "***WARNING*** Waiting for thread to stop ... Handle: 0x%04x, Elapsed Time: %dms",
                HandleId(handle), static_cast<int>(sleeps));
        }
    }
    // Lowered only after the wait, so the body cannot miss the request and a later Start does not
    // begin with it raised.
    m_stopRequested.store(false, std::memory_order_relaxed);
}

void CThread::SetPriority(int priority) {
    if (!SetThreadPriority(AsHandle(m_handle.load(std::memory_order_acquire)), priority)) {
        DebugPrint("***ERROR*** Failed to set Thread Priority Level!");
    }
}

unsigned CThread::ThreadProc(void* self) {
    auto* thread = static_cast<CThread*>(self);
    thread->Thread();
    const std::uintptr_t handle = thread->m_handle.load(std::memory_order_acquire);
    if (!CloseHandle(AsHandle(handle))) {
        DebugPrint("***ERROR*** Thread close handle failed ... Handle: 0x%04x", HandleId(handle));
    }
    // Once the handle is 0 the owner may delete the object: read the flag first.
    const bool autoDelete = thread->m_autoDelete.load(std::memory_order_relaxed);
    // Pairs with the acquire load in Stop: when the wait ends, the owner sees everything the body
    // wrote.
    thread->m_handle.store(0, std::memory_order_release);
    if (autoDelete) {
        delete thread;
    }
    return 0;
}
