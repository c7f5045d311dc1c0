// What one trace line costs the thread that traces it: queued from a time-critical
// thread (formatting, the prefix, the time stamp and a slot; the writer drains on its
// own thread), against the direct path of an ordinary thread with and without the
// Debug_Log file. The debugger output goes to a sink that drops it, so the terminal is
// not measured. dropped_share: the lines a full queue refused (the writer fell behind).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/debug_log.h"
#include "base/debug_print.h"
#include "base/trace_queue.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/thread.h"

namespace {

void DropText(const char*, void*) {}

class CQuietOutput {
public:
    CQuietOutput() {
        nubrix::win32::SetDebugOutputSink(&DropText, nullptr);
        SetDebugPrefix("{bench}: ");
    }
    ~CQuietOutput() {
        nubrix::trace::FlushTraceQueue();
        SetDebugPrefix("");
        nubrix::win32::SetDebugOutputSink(nullptr, nullptr);
    }
};

// A Debug_Log in a scratch folder while it lives.
class CScratchLog {
public:
    CScratchLog()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("nubrix-trace-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(m_folder);
        OpenDebugLog(m_folder.c_str());
    }
    ~CScratchLog() {
        CloseDebugLog();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::filesystem::path m_folder;
};

void TraceLoop(benchmark::State& state) {
    int packet = 0;
    for (auto _ : state) {
        DebugPrint("Dropping packet for rate stabilization! ... Packet: %d, Count: %d", packet,
                   packet & 7);
        ++packet;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QueuedLine(benchmark::State& state) {
    CQuietOutput quiet;
    std::unique_ptr<CScratchLog> log;
    if (state.range(0) != 0) {
        log = std::make_unique<CScratchLog>();
    }
    const nubrix::trace::TraceQueueCounts before = nubrix::trace::GetTraceQueueCounts();
    {
        nubrix::win32::CTimeCriticalScope critical;
        TraceLoop(state);
    }
    const nubrix::trace::TraceQueueCounts after = nubrix::trace::GetTraceQueueCounts();
    const double traced =
        static_cast<double>((after.queued - before.queued) + (after.dropped - before.dropped));
    state.counters["dropped_share"] =
        traced > 0 ? static_cast<double>(after.dropped - before.dropped) / traced : 0.0;
}
BENCHMARK(BM_QueuedLine)->ArgName("debug_log")->Arg(0)->Arg(1);

// Bursts the queue holds (the writer drains between them, untimed): no line is dropped,
// and the first line of a burst pays the writer's wake-up, as a line of an audio loop
// that traces now and then does.
void BM_QueuedBurst(benchmark::State& state) {
    CQuietOutput quiet;
    std::unique_ptr<CScratchLog> log;
    if (state.range(1) != 0) {
        log = std::make_unique<CScratchLog>();
    }
    const int burst = static_cast<int>(state.range(0));
    const nubrix::trace::TraceQueueCounts before = nubrix::trace::GetTraceQueueCounts();
    int packet = 0;
    for (auto _ : state) {
        {
            nubrix::win32::CTimeCriticalScope critical;
            for (int i = 0; i < burst; ++i) {
                DebugPrint("Dropping packet for rate stabilization! ... Packet: %d, Count: %d",
                           packet, packet & 7);
                ++packet;
            }
        }
        state.PauseTiming();
        nubrix::trace::FlushTraceQueue();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["dropped"] =
        static_cast<double>(nubrix::trace::GetTraceQueueCounts().dropped - before.dropped);
}
BENCHMARK(BM_QueuedBurst)
    ->ArgNames({"lines", "debug_log"})
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({1024, 1});

void BM_DirectLine(benchmark::State& state) {
    CQuietOutput quiet;
    std::unique_ptr<CScratchLog> log;
    if (state.range(0) != 0) {
        log = std::make_unique<CScratchLog>();
    }
    TraceLoop(state);
}
BENCHMARK(BM_DirectLine)->ArgName("debug_log")->Arg(0)->Arg(1);

}  // namespace
