// Threads as _beginthreadex, ResumeThread, SetThreadPriority and CloseHandle expose
// them, on pthreads. A handle is the thread's serial number in this process (1, 2,
// ...), never reused; closing it does not end the thread, which runs detached.
#pragma once

#include <cstdint>

#include "platform/win32/handle.h"
#include "platform/win32/types.h"

constexpr unsigned CREATE_SUSPENDED = 0x4;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Starts start(argument) on a new thread, held before its first instruction when
// initFlag has CREATE_SUSPENDED. Returns the handle, or 0 with errno set. security and
// stackSize are accepted for the Windows signature; the default stack is used.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                              void* argument, unsigned initFlag, unsigned* threadId);

// Releases a suspended thread. The previous suspend count (0 or 1), or 0xFFFFFFFF.
DWORD ResumeThread(HANDLE thread);

// THREAD_PRIORITY_TIME_CRITICAL asks for SCHED_FIFO and fails with ERROR_ACCESS_DENIED
// when the process may not use it; every other Windows level means the ordinary
// scheduler. The thread keeps its scheduling when the call fails.
// A thread asked for THREAD_PRIORITY_TIME_CRITICAL is marked time-critical (see
// IsTimeCriticalThread) even when the scheduler refuses the class; any other level clears
// the mark.
BOOL SetThreadPriority(HANDLE thread, int priority);

BOOL CloseHandle(HANDLE object);

namespace nubrix::win32 {

// True on the calling thread while it must never block: started by _beginthreadex and
// set to THREAD_PRIORITY_TIME_CRITICAL, or inside a CTimeCriticalScope. No lock.
bool IsTimeCriticalThread();

// Marks the calling thread time-critical while it lives: a callback that runs on a
// thread someone else started (the JACK process thread, an ASIO driver's thread).
class CTimeCriticalScope {
public:
    CTimeCriticalScope();
    ~CTimeCriticalScope();
    CTimeCriticalScope(const CTimeCriticalScope&) = delete;
    CTimeCriticalScope& operator=(const CTimeCriticalScope&) = delete;
};

}  // namespace nubrix::win32
