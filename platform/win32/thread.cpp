#include "platform/win32/thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/win32/errors.h"

namespace {

// Above ordinary threads, below the sound server's own real-time threads.
constexpr int kTimeCriticalFifoPriority = 10;

struct ThreadRecord {
    unsigned (*start)(void*) = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    bool suspended = false;  // guarded by the table's mutex
    bool finished = false;   // guarded by the table's mutex; pthread_t is dead once set
    // Set by the owner, read by the thread itself on every trace.
    std::atomic<bool> timeCritical{false};
};

struct ThreadTable {
    std::mutex mutex;
    std::condition_variable resumed;
    // The open handles; the running thread holds its own reference to its record.
    std::unordered_map<std::uintptr_t, std::shared_ptr<ThreadRecord>> handles;
    std::uintptr_t lastSerial = 0;
};

// Never destroyed: a thread that deletes itself may still close its handle and mark its
// record finished after the program's static objects are gone.
ThreadTable& Table() {
    static ThreadTable* const table = new ThreadTable();
    return *table;
}

// The running thread's own record (kept alive by the thread for as long as it runs).
thread_local const ThreadRecord* t_ownRecord = nullptr;
thread_local int t_timeCriticalMarks = 0;

void RunThread(const std::shared_ptr<ThreadRecord>& record) {
    t_ownRecord = record.get();
    {
        std::unique_lock lock(Table().mutex);
        Table().resumed.wait(lock, [&] { return !record->suspended; });
    }
    record->start(record->argument);
    t_ownRecord = nullptr;
    std::lock_guard lock(Table().mutex);
    record->finished = true;
}

std::shared_ptr<ThreadRecord> FindLocked(HANDLE handle) {
    const auto found = Table().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == Table().handles.end() ? nullptr : found->second;
}

bool IsWindowsPriority(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::uintptr_t _beginthreadex(void* /*security*/, unsigned /*stackSize*/, unsigned (*start)(void*),
                              void* argument, unsigned initFlag, unsigned* threadId) {
    if (start == nullptr) {
        errno = EINVAL;
        return 0;
    }
    auto record = std::make_shared<ThreadRecord>();
    record->start = start;
    record->argument = argument;
    record->suspended = (initFlag & CREATE_SUSPENDED) != 0;

    // Held until the record is registered, so the thread cannot finish unregistered.
    std::lock_guard lock(Table().mutex);
    try {
        std::thread worker([record] { RunThread(record); });
        record->thread = worker.native_handle();
        worker.detach();
    } catch (const std::system_error& failure) {
        errno = failure.code().value();
        return 0;
    }
    const std::uintptr_t handle = ++Table().lastSerial;
    Table().handles.emplace(handle, std::move(record));
    if (threadId != nullptr) {
        *threadId = static_cast<unsigned>(handle);
    }
    return handle;
}

DWORD ResumeThread(HANDLE thread) {
    std::lock_guard lock(Table().mutex);
    const auto record = FindLocked(thread);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    const DWORD previous = record->suspended ? 1 : 0;
    record->suspended = false;
    Table().resumed.notify_all();
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!IsWindowsPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(Table().mutex);
    const auto record = FindLocked(thread);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (record->finished) {
        return TRUE;  // nothing left whose scheduling could matter
    }
    // The thread's code runs as a time-critical one whether or not the scheduler grants
    // the class, so its traces follow the request.
    record->timeCritical.store(priority == THREAD_PRIORITY_TIME_CRITICAL,
                               std::memory_order_relaxed);
    sched_param parameters{};
    int policy = SCHED_OTHER;
    if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
        policy = SCHED_FIFO;
        parameters.sched_priority = kTimeCriticalFifoPriority;
    }
    const int error = pthread_setschedparam(record->thread, policy, &parameters);
    if (error != 0) {
        SetLastError(Win32ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

namespace nubrix::win32 {

bool IsTimeCriticalThread() {
    if (t_timeCriticalMarks > 0) {
        return true;
    }
    const ThreadRecord* record = t_ownRecord;
    return record != nullptr && record->timeCritical.load(std::memory_order_relaxed);
}

CTimeCriticalScope::CTimeCriticalScope() {
    ++t_timeCriticalMarks;
}

CTimeCriticalScope::~CTimeCriticalScope() {
    --t_timeCriticalMarks;
}

}  // namespace nubrix::win32

BOOL CloseHandle(HANDLE object) {
    std::lock_guard lock(Table().mutex);
    if (Table().handles.erase(reinterpret_cast<std::uintptr_t>(object)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
