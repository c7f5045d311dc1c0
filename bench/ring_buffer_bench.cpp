// Ring throughput on one thread: one Write and one Read per block (two copies), next to
// a single memcpy of the same block and to the ring's two copies without its
// bookkeeping. 320 bytes is 10 ms of 16 kHz 16-bit audio.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "base/ring_buffer.h"

namespace {

constexpr int kRingSize = 65536;  // the transmit ring's size

// Every buffer the way the ring allocates its storage: a copy's speed depends on where
// its source and target start, and heap placement would otherwise pick it per run.
struct CAlignedDelete {
    void operator()(BYTE* bytes) const {
        ::operator delete[](bytes, std::align_val_t{CRingBuffer::kStorageAlignment});
    }
};
using AlignedBytes = std::unique_ptr<BYTE[], CAlignedDelete>;

AlignedBytes AllocateLikeRing(int size, BYTE fill) {
    AlignedBytes bytes(new (std::align_val_t{CRingBuffer::kStorageAlignment}) BYTE[size]);
    std::memset(bytes.get(), fill, static_cast<std::size_t>(size));
    return bytes;
}

// One block through the ring.
void WriteAndRead(CRingBuffer& ring, const BYTE* in, BYTE* out, int block) {
    ring.Write(in, block);
    int length = block;
    ring.Read(out, &length);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
}

// The same block in and out of storage of the ring's size at a moving position, no wrap.
void CopyInAndOut(BYTE* storage, const BYTE* in, BYTE* out, int block, int* position) {
    if (*position + block > kRingSize) {
        *position = 0;
    }
    std::memcpy(storage + *position, in, block);
    std::memcpy(out, storage + *position, block);
    *position += block;
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

void BM_RingBufferWriteRead(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    CRingBuffer ring(kRingSize, "Bench ");
    const AlignedBytes in = AllocateLikeRing(block, 0x5A);
    const AlignedBytes out = AllocateLikeRing(block, 0);
    for (auto _ : state) {
        WriteAndRead(ring, in.get(), out.get(), block);
    }
    state.SetBytesProcessed(state.iterations() * block);
}

void BM_Memcpy(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const AlignedBytes in = AllocateLikeRing(block, 0x5A);
    const AlignedBytes out = AllocateLikeRing(block, 0);
    for (auto _ : state) {
        std::memcpy(out.get(), in.get(), block);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * block);
}

// In and out through storage of the ring's size at a moving position, no wrap.
void BM_MemcpyThroughStorage(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const AlignedBytes storage = AllocateLikeRing(kRingSize, 0);
    const AlignedBytes in = AllocateLikeRing(block, 0x5A);
    const AlignedBytes out = AllocateLikeRing(block, 0);
    int position = 0;
    for (auto _ : state) {
        CopyInAndOut(storage.get(), in.get(), out.get(), block, &position);
    }
    state.SetBytesProcessed(state.iterations() * block);
}

// The thread's own processor time: a shared machine's preemptions stay out of it.
std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The ring and its two-copy baseline in alternating batches of the same run, so that a
// loaded machine slows both alike; "ring_per_copies" is the ring's throughput over the
// baseline's.
void BM_RingBufferOverTwoCopies(benchmark::State& state) {
    constexpr int kBatch = 2048;
    const int block = static_cast<int>(state.range(0));
    CRingBuffer ring(kRingSize, "Bench ");
    const AlignedBytes storage = AllocateLikeRing(kRingSize, 0);
    const AlignedBytes in = AllocateLikeRing(block, 0x5A);
    const AlignedBytes out = AllocateLikeRing(block, 0);
    int position = 0;
    std::chrono::nanoseconds ringTime{};
    std::chrono::nanoseconds copiesTime{};
    for (auto _ : state) {
        const auto ringStart = ThreadTime();
        for (int i = 0; i < kBatch; ++i) {
            WriteAndRead(ring, in.get(), out.get(), block);
        }
        const auto copiesStart = ThreadTime();
        for (int i = 0; i < kBatch; ++i) {
            CopyInAndOut(storage.get(), in.get(), out.get(), block, &position);
        }
        const auto end = ThreadTime();
        ringTime += copiesStart - ringStart;
        copiesTime += end - copiesStart;
    }
    const double bytes = static_cast<double>(state.iterations()) * kBatch * block;
    const auto seconds = [](std::chrono::nanoseconds d) {
        return std::chrono::duration<double>(d).count();
    };
    state.counters["ring_bytes_per_second"] = bytes / seconds(ringTime);
    state.counters["copies_bytes_per_second"] = bytes / seconds(copiesTime);
    state.counters["ring_per_copies"] = seconds(copiesTime) / seconds(ringTime);
}

}  // namespace

BENCHMARK(BM_RingBufferWriteRead)->Arg(32)->Arg(160)->Arg(320)->Arg(960)->Arg(3840);
BENCHMARK(BM_Memcpy)->Arg(32)->Arg(160)->Arg(320)->Arg(960)->Arg(3840);
BENCHMARK(BM_MemcpyThroughStorage)->Arg(32)->Arg(160)->Arg(320)->Arg(960)->Arg(3840);
BENCHMARK(BM_RingBufferOverTwoCopies)->Arg(320)->Arg(960);
