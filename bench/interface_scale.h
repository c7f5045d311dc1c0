// Pieces of the benchmarks that run many full-duplex interfaces on the paced backend:
// each interface i captures from endpoint 2i and renders to endpoint 2i+1, the capture
// a tone broken by a gap every kMarkPeriodMs whose onsets the render endpoint times;
// the latencies noted between two moments; and the machine's load and file limit.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/paced/paced_audio_backend.h"
#include "bench/thread_usage.h"

namespace nubrix::bench {

constexpr std::uint32_t kInterfaceDeviceRate = 48000;
constexpr std::uint32_t kToneHz = 440;
constexpr std::uint32_t kMarkPeriodMs = 500;
constexpr std::uint32_t kMarkGapMs = 100;

inline std::string CaptureName(int interface) {
    return "Bench Microphone " + std::to_string(interface);
}
inline std::string RenderName(int interface) {
    return "Bench Speakers " + std::to_string(interface);
}

// A mono capture and a stereo render endpoint per interface; quiet ones capture digital
// silence and time nothing.
inline std::vector<PacedEndpoint> InterfaceEndpoints(int interfaces, bool quiet) {
    std::vector<PacedEndpoint> endpoints;
    for (int i = 0; i < interfaces; ++i) {
        PacedEndpoint capture;
        capture.id = "capture-" + std::to_string(i);
        capture.flow = eCapture;
        capture.friendlyName = CaptureName(i);
        capture.channels = 1;
        capture.rate = kInterfaceDeviceRate;
        capture.tone = !quiet;
        capture.toneHz = kToneHz;
        capture.markPeriodMs = kMarkPeriodMs;
        capture.markGapMs = kMarkGapMs;
        endpoints.push_back(capture);
        PacedEndpoint render;
        render.id = "render-" + std::to_string(i);
        render.flow = eRender;
        render.friendlyName = RenderName(i);
        render.channels = 2;
        render.rate = kInterfaceDeviceRate;
        render.markSource = quiet ? -1 : 2 * i;
        endpoints.push_back(render);
    }
    return endpoints;
}

// Per interface, how many latencies its render endpoint has noted so far.
inline std::vector<std::uint32_t> LatencyCounts(const PacedAudioBackend& backend, int interfaces) {
    std::vector<std::uint32_t> counts;
    for (int i = 0; i < interfaces; ++i) {
        counts.push_back(backend.Endpoint(2 * static_cast<std::size_t>(i) + 1)
                             .latencies.load(std::memory_order_acquire));
    }
    return counts;
}

// The latencies noted between two sets of counts (or their render-queue parts), sorted.
inline std::vector<float> Latencies(const PacedAudioBackend& backend,
                                    const std::vector<std::uint32_t>& first,
                                    const std::vector<std::uint32_t>& last, bool queued) {
    std::vector<float> all;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto& render = backend.Endpoint(2 * i + 1);
        for (std::uint32_t k = first[i]; k < last[i]; ++k) {
            all.push_back(queued ? render.queuedMs[k] : render.latencyMs[k]);
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Nearest rank.
inline double Percentile(const std::vector<float>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0.0;
    }
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * sorted.size()));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// The interfaces' context switches per interface-second, and their memory per interface.
inline void ReportSwitchesAndMemory(benchmark::State& state, const Usage& usage,
                                    double perInterfaceSecond, std::uint64_t residentBeforeKb,
                                    std::uint64_t residentAfterKb, int interfaces) {
    state.counters["ctx_per_if_s"] = static_cast<double>(usage.Switches()) * perInterfaceSecond;
    state.counters["vol_per_if_s"] =
        static_cast<double>(usage.voluntarySwitches) * perInterfaceSecond;
    state.counters["invol_per_if_s"] =
        static_cast<double>(usage.involuntarySwitches) * perInterfaceSecond;
    state.counters["rss_kb_per_if"] =
        (static_cast<double>(residentAfterKb) - static_cast<double>(residentBeforeKb)) / interfaces;
}

inline double LoadAverage() {
    double load = 0.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0.0;
        }
        std::fclose(file);
    }
    return load;
}

// A few sockets and events per interface: 400 of them need more than 1024 files.
inline void RaiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace nubrix::bench
