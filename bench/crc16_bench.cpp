// CRC-16 over a 1,948-byte audio datagram, table-driven and bit by bit.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/crc16.h"

namespace {

constexpr DWORD kDatagramBytes = 1948;

// The fixed seed gives both CRC variants the same bytes on every run.
std::vector<BYTE> Datagram() {
    std::mt19937 random(1948);
    std::vector<BYTE> bytes(kDatagramBytes);
    for (auto& byte : bytes) {
        byte = static_cast<BYTE>(random());
    }
    return bytes;
}

// The CRC function is a template argument, so each variant is its own benchmark with the callee
// known at compile time. DoNotOptimize keeps the otherwise unused result from being dropped.
template <WORD (*Crc)(WORD, const BYTE*, DWORD)>
void BM_Crc16(benchmark::State& state) {
    const std::vector<BYTE> datagram = Datagram();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc(0, datagram.data(), kDatagramBytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDatagramBytes);
}

BENCHMARK_TEMPLATE(BM_Crc16, &Crc16)->Name("Crc16/Table/1948");
BENCHMARK_TEMPLATE(BM_Crc16, &Crc16Bitwise)->Name("Crc16/Bitwise/1948");

}  // namespace
