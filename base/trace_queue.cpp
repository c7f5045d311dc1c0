#include "base/trace_queue.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/debug_log.h"
#include "base/debug_prefix.h"
#include "base/debug_print.h"
#include "platform/win32/time.h"
#include "platform/win32/wake_event.h"

namespace nubrix::trace {
namespace {

// The wait of an idle writer: a wake-up that a producer's event write raced past is
// picked up this late at most.
constexpr auto kIdleWait = std::chrono::milliseconds(200);
// A writer that drains a long backlog lets waiters see its progress this often.
constexpr std::uint64_t kProgressEvery = 32;
// Lines handed to the Debug_Log in one write: a syscall per line made the writer fall
// far behind a busy producer; this many records fit the log's batch buffer.
constexpr std::uint64_t kBatchLines = 64;
constexpr auto kExitDrainLimit = std::chrono::seconds(5);
constexpr const char* kDroppedFormat = "Trace queue full: %llu lines dropped";

// One line. The sequence tells whose turn the slot is (the bounded queue of D. Vyukov):
// position p may be claimed by a producer when it equals p, is written when it equals
// p + 1, and is free for position p + kQueueSlots once the writer has handed it on.
struct Slot {
    std::atomic<std::uint64_t> sequence{0};
    std::size_t length = 0;
    pid_t thread = 0;
    win32::LocalTimeMoment moment;
    char line[kQueuedLineBytes];
};

// The position after this thread's last queued line; 0 once it is known to be written.
thread_local std::uint64_t t_ownTicket = 0;
// The writer's: who traced the line it writes.
thread_local pid_t t_writingFor = 0;

pid_t OwnThreadId() {
    thread_local const pid_t id = gettid();  // one call per thread, the first time
    return id;
}

class CTraceQueue {
public:
    CTraceQueue() : m_slots(new Slot[kQueueSlots]) {
        for (std::size_t i = 0; i < kQueueSlots; ++i) {
            m_slots[i].sequence.store(i, std::memory_order_relaxed);
        }
    }

    void Start() {
        std::lock_guard lock(m_mutex);
        if (m_bStarted) {
            return;
        }
        m_bStarted = true;
        try {
            m_writer = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return;  // every line goes the direct way
        }
        m_bRunning.store(true, std::memory_order_release);
        std::atexit([] { Queue().StopAtExit(); });
        // A forked child has no writer: its lines go the direct way, nothing is joined.
        pthread_atfork(nullptr, nullptr, [] {
            Queue().m_bForkedChild = true;
            Queue().m_bRunning.store(false, std::memory_order_release);
        });
    }

    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }

    bool Enqueue(const char* line, std::size_t length) {
        if (m_unreported.load(std::memory_order_relaxed) != 0) {
            EnqueueDroppedCount();
        }
        win32::LocalTimeMoment moment;
        win32::CaptureLocalTime(&moment);
        std::uint64_t position = 0;
        if (!Claim(&position)) {
            m_droppedTotal.fetch_add(1, std::memory_order_relaxed);
            m_unreported.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        Slot& slot = SlotAt(position);
        std::memcpy(slot.line, line, length);
        slot.line[length] = 0;
        slot.length = length;
        slot.moment = moment;
        slot.thread = OwnThreadId();
        Publish(position);
        return true;
    }

    void WaitForOwn() {
        const std::uint64_t ticket = t_ownTicket;
        if (ticket == 0) {
            return;
        }
        if (m_head.load(std::memory_order_acquire) < ticket && IsRunning()) {
            std::unique_lock lock(m_mutex);
            m_progress.wait(lock, [&] {
                return m_head.load(std::memory_order_acquire) >= ticket || !IsRunning();
            });
        }
        t_ownTicket = 0;
    }

    bool Flush(std::chrono::milliseconds limit) {
        if (!IsRunning()) {
            return false;
        }
        const std::uint64_t target = m_tail.load(std::memory_order_acquire);
        std::unique_lock lock(m_mutex);
        m_progress.wait_for(lock, limit,
                            [&] { return IsFlushed(target) || IsGateClosed() || !IsRunning(); });
        return IsFlushed(target) && IsRunning();
    }

    TraceQueueCounts Counts() const {
        TraceQueueCounts counts;
        counts.queued = m_queued.load(std::memory_order_relaxed);
        counts.dropped = m_droppedTotal.load(std::memory_order_relaxed);
        counts.written = m_head.load(std::memory_order_acquire);
        return counts;
    }

    void SetGate(ITraceWriterGate* gate) { m_gate.store(gate, std::memory_order_release); }

    void Wake() { m_wake.Set(); }

    static CTraceQueue& Queue() {
        // Never destroyed: detached audio threads may still trace while the process ends.
        static CTraceQueue* const queue = new CTraceQueue();
        return *queue;
    }

private:
    Slot& SlotAt(std::uint64_t position) { return m_slots[position % kQueueSlots]; }

    bool Claim(std::uint64_t* position) {
        std::uint64_t claimed = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t sequence = SlotAt(claimed).sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::int64_t>(sequence - claimed);
            if (lead == 0) {
                if (m_tail.compare_exchange_weak(claimed, claimed + 1, std::memory_order_relaxed)) {
                    *position = claimed;
                    return true;
                }
            } else if (lead < 0) {
                return false;  // the slot still holds a line from one lap before
            } else {
                claimed = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    void Publish(std::uint64_t position) {
        // Sequentially consistent with the writer's going to sleep and its last look at
        // the slot: either it sees the line or this sees it asleep.
        SlotAt(position).sequence.store(position + 1, std::memory_order_seq_cst);
        m_queued.fetch_add(1, std::memory_order_relaxed);
        t_ownTicket = position + 1;
        if (m_bWriterSleeping.load(std::memory_order_seq_cst) &&
            m_bWriterSleeping.exchange(false, std::memory_order_relaxed)) {
            m_wake.Set();
        }
    }

    // A producer that finds room again reports the lines lost before its own.
    void EnqueueDroppedCount() {
        const std::uint64_t dropped = m_unreported.exchange(0, std::memory_order_relaxed);
        if (dropped == 0) {
            return;
        }
        std::uint64_t position = 0;
        if (!Claim(&position)) {
            m_unreported.fetch_add(dropped, std::memory_order_relaxed);
            return;
        }
        Slot& slot = SlotAt(position);
        win32::CaptureLocalTime(&slot.moment);
        std::size_t length = GlobalDebugPrefix().CopyTo(slot.line);
        const int written = std::snprintf(slot.line + length, sizeof(slot.line) - length - 2,
                                          kDroppedFormat, static_cast<unsigned long long>(dropped));
        length += written > 0 ? static_cast<std::size_t>(written) : 0;
        slot.length = length;
        slot.thread = OwnThreadId();
        Publish(position);
    }

    bool IsReady(std::uint64_t position) {
        return SlotAt(position).sequence.load(std::memory_order_seq_cst) == position + 1;
    }

    bool IsFlushed(std::uint64_t target) const {
        return m_head.load(std::memory_order_acquire) >= target &&
               m_unreported.load(std::memory_order_relaxed) == 0 && !m_bNoteInFlight;
    }

    // The lines ready from the head on, at most kBatchLines and, at exit, none queued
    // after the stop: the Debug_Log gets them in one write, and only then are their
    // slots freed and the head moved, so a waiter never sees a line as written early.
    std::uint64_t WriteBatch() {
        const std::uint64_t head = m_head.load(std::memory_order_relaxed);
        std::uint64_t end = head + kBatchLines;
        if (m_bQuitSeen.load(std::memory_order_acquire)) {
            end = std::min(end, std::max(head, m_quitTarget.load(std::memory_order_relaxed)));
        }
        std::uint64_t position = head;
        {
            CDebugLogBatch batch;
            for (; position < end && IsReady(position); ++position) {
                Slot& slot = SlotAt(position);
                t_writingFor = slot.thread;
                WriteDebugLineNow(slot.line, slot.length, &slot.moment);
            }
            t_writingFor = 0;
        }
        for (std::uint64_t written = head; written < position; ++written) {
            SlotAt(written).sequence.store(written + kQueueSlots, std::memory_order_release);
        }
        m_head.store(position, std::memory_order_release);
        return position - head;
    }

    // The writer's own count line, once the queue is empty: it follows every kept line.
    void ReportDropped() {
        std::uint64_t dropped = 0;
        {
            std::lock_guard lock(m_mutex);
            dropped = m_unreported.exchange(0, std::memory_order_relaxed);
            m_bNoteInFlight = dropped != 0;
        }
        if (dropped != 0) {
            DebugPrint(kDroppedFormat, static_cast<unsigned long long>(dropped));
        }
    }

    void PublishProgress() {
        {
            std::lock_guard lock(m_mutex);
            m_bNoteInFlight = false;
        }
        m_progress.notify_all();
    }

    bool IsGateClosed() const {
        const ITraceWriterGate* gate = m_gate.load(std::memory_order_acquire);
        return gate != nullptr && gate->IsClosed();
    }

    // A flush that waits sees the gate closed before the writer stops in it.
    void WaitAtGate(ITraceWriterGate* gate) {
        { std::lock_guard lock(m_mutex); }
        m_progress.notify_all();
        gate->WaitUntilOpen();
    }

    void Run() {
        pthread_setname_np(pthread_self(), "nubrix-trace");
        std::uint64_t sinceProgress = 0;
        for (;;) {
            // One load per batch; at exit a gate no longer counts: everything queued is written.
            if (ITraceWriterGate* gate = m_gate.load(std::memory_order_acquire);
                gate != nullptr && gate->IsClosed() &&
                !m_bQuitSeen.load(std::memory_order_acquire)) {
                WaitAtGate(gate);
                continue;
            }
            if (const std::uint64_t written = WriteBatch(); written != 0) {
                // At exit only what was queued before: a thread may go on tracing.
                if (m_bQuitSeen.load(std::memory_order_acquire) &&
                    m_head.load(std::memory_order_relaxed) >=
                        m_quitTarget.load(std::memory_order_relaxed)) {
                    ReportDropped();
                    return;
                }
                sinceProgress += written;
                if (sinceProgress >= kProgressEvery) {
                    sinceProgress = 0;
                    m_progress.notify_all();
                }
                continue;
            }
            sinceProgress = 0;
            ReportDropped();
            PublishProgress();
            if (m_bQuitSeen.load(std::memory_order_acquire)) {
                return;
            }
            m_bWriterSleeping.store(true, std::memory_order_seq_cst);
            if (IsReady(m_head.load(std::memory_order_relaxed)) ||
                m_unreported.load(std::memory_order_relaxed) != 0 || IsGateClosed()) {
                m_bWriterSleeping.store(false, std::memory_order_relaxed);
                continue;
            }
            m_wake.Wait(kIdleWait);
            m_bWriterSleeping.store(false, std::memory_order_relaxed);
        }
    }

    void StopAtExit() {
        if (m_bForkedChild) {
            return;
        }
        Flush(std::chrono::duration_cast<std::chrono::milliseconds>(kExitDrainLimit));
        {
            // From here on lines go the direct way; the writer ends with those queued.
            std::lock_guard lock(m_mutex);
            m_bRunning.store(false, std::memory_order_release);
            m_quitTarget.store(m_tail.load(std::memory_order_acquire), std::memory_order_relaxed);
            m_bQuitSeen.store(true, std::memory_order_release);
        }
        if (ITraceWriterGate* gate = m_gate.load(std::memory_order_acquire)) {
            gate->OpenForExit();
        }
        m_progress.notify_all();
        m_wake.Set();
        if (m_writer.joinable()) {
            m_writer.join();
        }
    }

    std::unique_ptr<Slot[]> m_slots;
    alignas(64) std::atomic<std::uint64_t> m_tail{0};  // the next position to claim
    alignas(64) std::atomic<std::uint64_t> m_head{0};  // every position below is written
    alignas(64) std::atomic<std::uint64_t> m_queued{0};
    std::atomic<std::uint64_t> m_droppedTotal{0};
    std::atomic<std::uint64_t> m_unreported{0};  // dropped, not yet traced
    std::atomic<bool> m_bWriterSleeping{false};
    std::atomic<ITraceWriterGate*> m_gate{nullptr};
    std::atomic<bool> m_bQuitSeen{false};
    std::atomic<std::uint64_t> m_quitTarget{0};
    std::atomic<bool> m_bRunning{false};
    CWakeEvent m_wake;

    // The writer's progress for waiters and the stop; never touched by producers.
    std::mutex m_mutex;
    std::condition_variable m_progress;
    bool m_bStarted = false;
    bool m_bNoteInFlight = false;
    bool m_bForkedChild = false;  // set in a child right after fork, read at its exit
    std::thread m_writer;
};

}  // namespace

void StartTraceWriter() {
    CTraceQueue::Queue().Start();
}

bool IsTraceWriterRunning() {
    return CTraceQueue::Queue().IsRunning();
}

bool EnqueueTraceLine(const char* line, std::size_t length) {
    return CTraceQueue::Queue().Enqueue(line, length);
}

void WaitForOwnQueuedLines() {
    if (t_ownTicket != 0) {
        CTraceQueue::Queue().WaitForOwn();
    }
}

bool FlushTraceQueue(std::chrono::milliseconds limit) {
    return CTraceQueue::Queue().Flush(limit);
}

pid_t TracingThreadId() {
    return t_writingFor != 0 ? t_writingFor : OwnThreadId();
}

TraceQueueCounts GetTraceQueueCounts() {
    return CTraceQueue::Queue().Counts();
}

void SetTraceWriterGate(ITraceWriterGate* gate) {
    CTraceQueue::Queue().SetGate(gate);
}

void WakeTraceWriter() {
    CTraceQueue::Queue().Wake();
}

}  // namespace nubrix::trace
