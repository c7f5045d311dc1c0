// The trace lines of time-critical threads (see IsTimeCriticalThread): a producer
// copies its finished line and its record's time stamp into a preallocated slot, with
// no lock, allocation or blocking call, and one writer thread hands the lines on, in
// queue order, to the line callback and the debugger output. A full queue drops the
// line and counts it; once there is room again the count is traced once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <sys/types.h>

#include "base/trace_limits.h"

namespace nubrix::trace {

constexpr std::size_t kQueueSlots = 256;
// A finished line (prefix included) with room for the "\n" the debugger output adds.
constexpr std::size_t kQueuedLineBytes = kPrefixBytes + kLineBytes + 2;

// Starts the writer once; later calls do nothing. Also arranges the drain at exit.
void StartTraceWriter();
// False before the writer runs and after it stopped at exit: lines go the direct way.
bool IsTraceWriterRunning();

// Producer side: length < kQueuedLineBytes - 1. False when the queue was full.
bool EnqueueTraceLine(const char* line, std::size_t length);

// On an ordinary thread: waits until every line this thread queued earlier is written,
// so a thread that stops being time-critical keeps its order.
void WaitForOwnQueuedLines();

// Waits until every line queued before the call, and a dropped count due by then, is
// written. False when the limit passed, the writer's gate is closed or it does not run.
bool FlushTraceQueue(std::chrono::milliseconds limit = std::chrono::seconds(30));

// The kernel id of the thread that traced the line being written now: for a line
// callback that wants to know (the writer calls it for queued lines).
pid_t TracingThreadId();

struct TraceQueueCounts {
    std::uint64_t queued = 0;   // lines that got a slot
    std::uint64_t dropped = 0;  // lines refused by a full queue
    std::uint64_t written = 0;  // slots the writer has handed on
};
TraceQueueCounts GetTraceQueueCounts();

// What the writer passes before each batch of lines (tests hold it with one). The
// writer calls IsClosed before every batch and, while it is true, WaitUntilOpen.
class ITraceWriterGate {
public:
    // While true the writer writes nothing, producers go on and fill the queue, and a
    // flush fails at once. Called on any thread.
    virtual bool IsClosed() const = 0;
    // On the writer thread: returns once the gate opens, or after OpenForExit.
    virtual void WaitUntilOpen() = 0;
    // At the end of the process, so that the drain writes what is queued: the gate is
    // open from now on.
    virtual void OpenForExit() = 0;

protected:
    ~ITraceWriterGate() = default;
};

// The gate must live until the process ends; nullptr: none (the program's case).
void SetTraceWriterGate(ITraceWriterGate* gate);
// Wakes an idle writer, so that a gate just closed is seen at once.
void WakeTraceWriter();

}  // namespace nubrix::trace
