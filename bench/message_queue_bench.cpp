// Cost per message of posting it and taking it out as a frame, with an inline and a
// heap payload, one at a time and in the connection thread's packing pattern.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/message_queue.h"

namespace {

constexpr WORD kCapacity = 50;
constexpr int kSendBuffer = 100000;

void BM_MessageQueuePushPop(benchmark::State& state) {
    const auto length = static_cast<DWORD>(state.range(0));
    CMessageQueue queue(kCapacity);
    queue.Enable();
    std::vector<BYTE> payload(length, 0x11);
    std::vector<BYTE> buffer(kSendBuffer);
    for (auto _ : state) {
        queue.Push(MessageIdAndParameter(0x0101, 0), payload.data(), length);
        benchmark::DoNotOptimize(queue.PopFramed(buffer.data(), kSendBuffer));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// A full queue packed back to back into one send buffer.
void BM_MessageQueuePack49(benchmark::State& state) {
    const auto length = static_cast<DWORD>(state.range(0));
    CMessageQueue queue(kCapacity);
    queue.Enable();
    std::vector<BYTE> payload(length, 0x11);
    std::vector<BYTE> buffer(kSendBuffer);
    for (auto _ : state) {
        for (int i = 0; i < kCapacity - 1; ++i) {
            queue.Push(MessageIdAndParameter(0x0101, 0), payload.data(), length);
        }
        int packed = 0;
        while (queue.HasMessages()) {
            packed += queue.PopFramed(buffer.data() + packed, kSendBuffer - packed);
        }
        benchmark::DoNotOptimize(packed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCapacity - 1));
}

}  // namespace

BENCHMARK(BM_MessageQueuePushPop)->Arg(0)->Arg(8)->Arg(64);
BENCHMARK(BM_MessageQueuePack49)->Arg(0)->Arg(8)->Arg(64);
