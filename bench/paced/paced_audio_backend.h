// An audio backend for long benchmark runs: capture endpoints deliver a tone (or
// silence) at the wall clock's pace in 10 ms packets, render endpoints consume what is
// queued at the same pace and keep only counters. Memory stays bounded however long it
// runs, and no audio-thread call locks: each stream is used by the one thread that
// opened it. The scripted test backend records everything and serialises all calls
// behind one lock, which suits tests but not hundreds of streams for minutes.
//
// A capture stream given a wake event has it set by the device clock's thread when a
// packet is due (SetEventHandle takes the clock's lock: it is called at set-up only).
// For latency, a capture endpoint can break its tone with a gap at a fixed period: it
// notes when each tone onset after the gap was captured, and a render endpoint bound to
// it notes when an onset it is given will be heard (its queue ahead of it played out),
// so that each onset heard yields one capture-to-render latency.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/paced/paced_capture_clock.h"
#include "bench/thread_usage.h"
#include "platform/coreaudio/audio_backend.h"

namespace nubrix::bench {

struct PacedEndpoint {
    std::string id;
    EDataFlow flow = eRender;
    std::string friendlyName;
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    // Capture only: a tone, otherwise digital silence. Whole hertz, so that one second
    // holds whole periods and loops without a seam.
    bool tone = true;
    std::uint32_t toneHz = 440;
    // Capture with a tone: every markPeriodMs (0: never) the tone starts over after
    // markGapMs of silence. Render: the index of the capture endpoint whose onsets it
    // times, -1 for none.
    std::uint32_t markPeriodMs = 0;
    std::uint32_t markGapMs = 0;
    int markSource = -1;
};

// The capture signal: whole periods of the tone, looped; with a mark period, one period
// of it: markGapMs of silence then the tone from phase 0.
std::vector<float> PacedSignal(std::uint32_t rate, std::uint32_t hz, std::uint32_t markPeriodMs,
                               std::uint32_t markGapMs);

struct PacedEndpointState {
    PacedEndpoint config;
    std::atomic<float> masterScalar{1.0f};
    // Render: frames released, and releases whose first channel reached the tone's level.
    std::atomic<std::uint64_t> renderedFrames{0};
    std::atomic<std::uint64_t> loudReleases{0};
    // Render: frames of the loud releases and the sign changes of their first channel
    // within each release, so that the frequency played is crossings * rate / 2 / frames.
    std::atomic<std::uint64_t> loudFrames{0};
    std::atomic<std::uint64_t> loudCrossings{0};
    // Capture: frames delivered, and one loop of PacedSignal at the endpoint's rate,
    // shared between endpoints of one signal so that no sample is computed on the audio
    // threads.
    std::atomic<std::uint64_t> capturedFrames{0};
    std::shared_ptr<const std::vector<float>> signalLoop;
    // Capture: frames lost to overruns (the reader fell a whole buffer behind).
    std::atomic<std::uint64_t> overrunFrames{0};
    // Capture: packets taken, and how long each had been due when taken, summed.
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> readLagFrames{0};
    // Render: frames the device played with nothing queued.
    std::atomic<std::uint64_t> underrunFrames{0};

    // Capture with marks: the capture times (steady_clock ns) of the latest onsets, the
    // onset with number n (from 1) in slot (n - 1) % kOnsetSlots.
    static constexpr std::size_t kOnsetSlots = 16;
    std::atomic<std::int64_t> onsetNs[kOnsetSlots] = {};
    std::atomic<std::uint64_t> onsets{0};
    // Render bound to a capture endpoint: the latencies of the onsets heard, in
    // milliseconds, the first kLatencySlots kept; an onset with no capture before it
    // counts as unmatched.
    static constexpr std::size_t kLatencySlots = 512;
    std::shared_ptr<const PacedEndpointState> markSource;
    float latencyMs[kLatencySlots] = {};
    // Of each latency, the part queued in the render stream ahead of the onset.
    float queuedMs[kLatencySlots] = {};
    std::atomic<std::uint32_t> latencies{0};
    std::atomic<std::uint64_t> unmatchedOnsets{0};
    // Every capture endpoint: the clock that sets the streams' wake events.
    std::shared_ptr<PacedCaptureClock> clock;
};

// Every endpoint is added before the backend is installed; the list never changes after.
class PacedAudioBackend final : public coreaudio::AudioBackend {
public:
    explicit PacedAudioBackend(const std::vector<PacedEndpoint>& endpoints);

    HRESULT CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) override;

    const PacedEndpointState& Endpoint(std::size_t index) const { return *(*m_endpoints)[index]; }
    // The device clock's thread, which stands for the audio service.
    Usage ClockUsage() const { return m_clock->ThreadUsage(); }
    const PacedCaptureClock& Clock() const { return *m_clock; }

    using EndpointList = std::vector<std::shared_ptr<PacedEndpointState>>;

private:
    struct Signal {
        std::uint32_t rate, hz, periodMs, gapMs;
        std::shared_ptr<const std::vector<float>> samples;
    };

    // One copy per distinct signal, shared by the endpoints that capture it.
    static std::shared_ptr<const std::vector<float>> MadeSignal(const PacedEndpoint& endpoint,
                                                                std::vector<Signal>& made);

    std::shared_ptr<PacedCaptureClock> m_clock;
    std::shared_ptr<const EndpointList> m_endpoints;
};

}  // namespace nubrix::bench
