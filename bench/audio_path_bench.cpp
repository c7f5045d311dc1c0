// Transmit cost per 20 ms frame: the transmit thread captures from a scripted endpoint,
// encodes and sends to a socket on 127.0.0.1. The time is the process's CPU time, so
// the thread's sleeps do not count; the "cpu_per_frame" counter is that CPU time
// divided by the frames sent.
//
// Wake-ups of one streaming transmit thread: frames arrive at the real pace (20 ms)
// from an endpoint that signals each ready packet, or from one that cannot (the thread
// then polls every millisecond); "wakeups_per_s" counts the thread's voluntary context
// switches, "switches_per_s" all of them, both per second of audio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_datagram.h"
#include "audio/audio_tx_filter.h"
#include "audio/codec/audio_codec_base.h"
#include "base/ip_socket.h"
#include "platform/win32/time.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"

namespace {

constexpr int kFramesPerBatch = 50;  // one second of audio per iteration
// The search in OpenLoopbackPair starts here and covers 100 ports, 47000 to 47099.
constexpr std::uint16_t kFirstPort = 47000;

// The receiving end on a known port, the first free one of a few, and a sender toward
// it; false, with the benchmark skipped, when there is none.
bool OpenLoopbackPair(benchmark::State& state, CIpSocket* receiver, CIpSocket* sender) {
    std::uint16_t port = kFirstPort;
    // A failed open moves on to the next port. Reaching 47100 ends the search, so the sender below
    // is aimed at the port the receiver really holds.
    while (receiver->OpenUdp("127.0.0.1", port, "127.0.0.1", 0) != 0) {
        if (++port == kFirstPort + 100) {
            state.SkipWithError("no free loopback port");
            return false;
        }
    }
    if (sender->OpenUdp("127.0.0.1", 0, "127.0.0.1", port) != 0) {
        state.SkipWithError("no loopback socket");
        return false;
    }
    return true;
}

// Queues a second of sine tone per iteration, then waits until the filter's own byte count shows
// that the transmit thread has taken it in.
void BM_TransmitFrame(benchmark::State& state, BYTE codecId, int rate) {
    auto backend = nubrix::coreaudio::InstallScriptedAudioBackend();
    nubrix::coreaudio::ScriptedEndpoint endpoint;
    endpoint.id = "mic";
    endpoint.flow = eCapture;
    endpoint.friendlyName = "Bench Microphone";
    endpoint.channels = 1;
    endpoint.rate = static_cast<std::uint32_t>(rate);
    backend->AddEndpoint(endpoint);

    // Both sockets are declared before the filter, which is given the address of sender, so they
    // outlive it.
    CIpSocket receiver;
    CIpSocket sender;
    if (!OpenLoopbackPair(state, &receiver, &sender)) {
        return;
    }
    auto filter = std::make_unique<CAudioTxFilter>();
    filter->SetNativeAudioFormat(0, 1, 2, rate);
    filter->SetInputDeviceName("Bench Microphone");
    filter->SetSocket(&sender);
    filter->SetEncodedAudioFormat(1, 2, rate);
    filter->SetSilenceSuppressionTime(0);
    filter->SetVadTime(0);
    filter->SetFramesPerPacket(2, 2);
    CAudioCodecChannel* codec = nullptr;
    filter->SetAudioCodec(codecId, &codec);
    filter->SetClientId(1);

    // Samples in 20 ms: 960 at 48000 Hz, 320 at 16000 Hz.
    const int frameSamples = rate / 50;
    std::vector<float> frame(static_cast<size_t>(frameSamples));
    // The phase is kept outside the loops, so the tone runs on without a jump from frame to frame
    // and from one iteration to the next.
    double phase = 0.0;
    // Radians per sample of a 440 Hz tone, about 0.058 at 48000 Hz.
    const double step = 2.0 * std::numbers::pi * 440.0 / rate;
    BYTE drain[kAudioDatagramMaxBytes];
    DWORD expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerBatch; ++i) {
            for (float& sample : frame) {
                sample = 0.3f * static_cast<float>(std::sin(phase));
                phase += step;
            }
            backend->QueueCapturePacket("mic", frame);
        }
        // A running total in bytes of 16-bit mono samples, because the filter's count is not reset
        // between iterations. At 16000 Hz it grows by 50 * 320 * 2 = 32000 per iteration.
        expected += static_cast<DWORD>(kFramesPerBatch * frameSamples * 2);
        DWORD before = 0, encoded = 0, after = 0;
        // Sleeping between looks keeps this thread's share of the measured CPU time small.
        // Emptying the receiver here stops sent datagrams from piling up in its socket.
        do {
            Sleep(5);
            while (receiver.Receive(drain, sizeof(drain)) > 0) {
            }
            filter->GetStatistics(&before, &encoded, &after);
        } while (before < expected);
    }
    // The filter goes first, while the backend it captures from and the socket it sends on still
    // exist.
    filter.reset();
    nubrix::coreaudio::SetAudioBackend(nullptr);
    const double frames = static_cast<double>(state.iterations()) * kFramesPerBatch;
    // kIsRate divides the frames by the measured time and kInvert turns that over into seconds per
    // frame: 500 frames in 0.05 s of CPU time give 0.0001, or 100 microseconds.
    state.counters["cpu_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// Linux names the entries of this directory after the thread ids of the process, so each name
// converts straight to a number.
std::set<int> Tasks() {
    std::set<int> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        tasks.insert(std::stoi(entry.path().filename().string()));
    }
    return tasks;
}

struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};

// The kernel's counts run from the start of the thread, so callers take two readings and subtract.
// A status file that cannot be opened gives zeros.
Switches TaskSwitches(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    Switches switches;
    for (std::string line; std::getline(in, line);) {
        // Takes the number after the colon; stol skips the white space in between.
        const auto value = [&] { return std::stol(line.substr(line.find(':') + 1)); };
        // rfind with position 0 matches only at the start of the line. A plain find would also hit
        // the "nonvoluntary" line, which contains this same text.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            switches.voluntary = value();
        } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            switches.involuntary = value();
        }
    }
    return switches;
}

// Finds the filter's thread by its id, lets a second thread play the microphone, and compares the
// kernel's switch counts at both ends of the timed loop.
void BM_StreamingWakeups(benchmark::State& state, bool endpointSignals) {
    constexpr int kRate = 16000;
    constexpr int kFrameSamples = kRate / 50;
    auto backend = nubrix::coreaudio::InstallScriptedAudioBackend();
    if (!endpointSignals) {
        // With this result for the event handle the endpoint cannot signal, which gives the polled
        // case.
        backend->SetEventHandleResult(E_NOTIMPL);
    }
    nubrix::coreaudio::ScriptedEndpoint endpoint;
    endpoint.id = "mic";
    endpoint.flow = eCapture;
    endpoint.friendlyName = "Bench Microphone";
    endpoint.channels = 1;
    endpoint.rate = kRate;
    backend->AddEndpoint(endpoint);
    CIpSocket receiver;
    CIpSocket sender;
    if (!OpenLoopbackPair(state, &receiver, &sender)) {
        return;
    }
    // Taken just before the filter is built, so that an id that is new afterwards belongs to the
    // filter's thread. The device thread must start after this search, or it could be picked
    // instead.
    const std::set<int> before = Tasks();
    auto filter = std::make_unique<CAudioTxFilter>();
    int tid = -1;
    for (const int task : Tasks()) {
        if (before.count(task) == 0) {
            tid = task;
        }
    }
    filter->SetNativeAudioFormat(0, 1, 2, kRate);
    filter->SetInputDeviceName("Bench Microphone");
    filter->SetSocket(&sender);
    filter->SetEncodedAudioFormat(1, 2, kRate);
    filter->SetSilenceSuppressionTime(0);
    filter->SetVadTime(0);
    filter->SetFramesPerPacket(2, 2);
    CAudioCodecChannel* codec = nullptr;
    filter->SetAudioCodec(AUDIO_CODEC_PCM_20MS, &codec);
    filter->SetClientId(1);

    // The device: one frame every 20 ms of the wall clock; the receiver drains.
    std::atomic<bool> running{true};
    std::thread device([&] {
        std::vector<float> frame(kFrameSamples);
        double phase = 0.0;
        auto next = std::chrono::steady_clock::now();
        BYTE drain[kAudioDatagramMaxBytes];
        while (running.load(std::memory_order_relaxed)) {
            for (float& sample : frame) {
                sample = 0.3f * static_cast<float>(std::sin(phase));
                phase += 2.0 * std::numbers::pi * 440.0 / kRate;
            }
            backend->QueueCapturePacket("mic", frame);
            while (receiver.Receive(drain, sizeof(drain)) > 0) {
            }
            // The deadline advances from the previous deadline, not from the current time, so
            // delays do not add up: after a wake-up 3 ms late, the next sleep is about 17 ms.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });
    // Streaming first, then whole seconds.
    DWORD bytes = 0, encoded = 0, after = 0;
    // Waiting for the first counted bytes keeps the switches of the start-up out of the result.
    while (bytes == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        filter->GetStatistics(&bytes, &encoded, &after);
    }
    const Switches start = TaskSwitches(tid);
    // The real elapsed time is measured because sleep_for may last longer than the second asked
    // for.
    const auto begun = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Read while the stream still runs and the thread exists; its entry under /proc disappears
    // when it ends.
    const Switches end = TaskSwitches(tid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    running.store(false, std::memory_order_relaxed);
    // The device thread uses the backend, the receiver and the flag by reference, so it must end
    // before they go.
    device.join();
    filter.reset();
    nubrix::coreaudio::SetAudioBackend(nullptr);
    // A difference of 250 over 5 s is reported as 50, one wake-up per 20 ms frame.
    state.counters["wakeups_per_s"] =
        static_cast<double>(end.voluntary - start.voluntary) / seconds;
    state.counters["switches_per_s"] =
        static_cast<double>(end.voluntary - start.voluntary + end.involuntary - start.involuntary) /
        seconds;
}

}  // namespace

// The benchmark thread mostly sleeps, so real time is the useful clock here. The fixed count makes
// a run last about five seconds.
BENCHMARK_CAPTURE(BM_StreamingWakeups, SignallingEndpoint, true)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamingWakeups, PolledEndpoint, false)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// By default the library counts the CPU time of the benchmark thread alone; this setting adds the
// other threads, and so the transmit thread's encoding and sending.
BENCHMARK_CAPTURE(BM_TransmitFrame, Opus48kHz, AUDIO_CODEC_OPUS_20MS, 48000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransmitFrame, Pcm16kHz, AUDIO_CODEC_PCM_20MS, 16000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
