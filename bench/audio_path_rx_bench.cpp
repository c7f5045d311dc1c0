// Receive cost per datagram: bursts of audio datagrams sent back to back to a receive
// filter on loopback, timed from the first send until the thread has decoded the last
// one for a scripted endpoint. A waiting datagram costs the thread no
// sleep, so a burst measures the receive, sequencing, decode and render work.
//
// Wake-ups of one receive thread: its context switches per second while it has no
// traffic, and while a paced stream of 20 ms datagrams plays, read from the kernel's
// counts of the threads the filter started, and how the thread's waits ended.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_channel.h"
#include "base/ip_socket.h"
#include "bench/thread_usage.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"

namespace {

using nubrix::bench::ThreadIds;

constexpr int kBurst = 32;  // well within the socket's 64 KB receive buffer
constexpr std::uint16_t kFilterPort = 47611;
constexpr std::uint16_t kSenderPort = 47612;

// The offset is the index of the first sample in the whole tone, so consecutive frames join
// without a jump: at 16000 Hz, offset 320 starts at 0.02 s. The peak of 6000 stays well inside the
// range of a short.
std::vector<short> Tone(int samples, int rate, int offset) {
    std::vector<short> out(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(offset + i) / rate;
        out[static_cast<std::size_t>(i)] =
            static_cast<short>(6000 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    return out;
}

// Encoded payloads of consecutive frames, as the server would forward them.
std::vector<std::vector<BYTE>> Payloads(BYTE codec, int rate, int count) {
    // One channel encodes the whole series in order, so the payloads form one continuous stream
    // rather than separate first frames.
    CAudioCodecChannel channel(codec);
    channel.SetEncodedAudioFormat(1, 2, rate);
    channel.SetNativeAudioFormat(1, 2, rate);
    channel.InitializeEncoder();
    // The frame length comes from the codec channel once its formats are set, and it also sets the
    // offset of each tone piece below.
    const int frame = channel.GetNativeFrameSamples();
    std::vector<std::vector<BYTE>> payloads;
    for (int i = 0; i < count; ++i) {
        std::vector<short> samples = Tone(frame, rate, i * frame);
        std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
        // Goes into Encode as the room in the buffer and comes back as the bytes written, to which
        // the payload is then cut.
        int length = static_cast<int>(payload.size());
        channel.Encode(samples.data(), frame, payload.data(), &length);
        payload.resize(static_cast<std::size_t>(length));
        payloads.push_back(std::move(payload));
    }
    return payloads;
}

// Builds a datagram with a single sub-frame. The order matters: Begin, copy the payload to where
// NextPayload points, commit its length and id, then Finish, whose result is the final size.
std::vector<BYTE> Datagram(const std::vector<BYTE>& payload, WORD packetId) {
    std::vector<BYTE> bytes(kAudioDatagramMaxBytes);
    CAudioDatagramWriter writer(bytes.data(), static_cast<int>(bytes.size()));
    writer.Begin(7);
    std::copy(payload.begin(), payload.end(), writer.NextPayload());
    writer.CommitSubFrame(static_cast<int>(payload.size()), packetId);
    // The buffer starts at the largest datagram size and is cut to what was written, so the sender
    // can use size() as the length.
    bytes.resize(static_cast<std::size_t>(writer.Finish()));
    return bytes;
}

// Arguments: codec id, codec and endpoint rate.
void BM_ReceivePerDatagram(benchmark::State& state) {
    const BYTE codec = static_cast<BYTE>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    auto backend = nubrix::coreaudio::InstallScriptedAudioBackend();
    nubrix::coreaudio::ScriptedEndpoint speakers;
    speakers.id = "speakers";
    speakers.friendlyName = "Speakers";
    speakers.rate = static_cast<std::uint32_t>(rate);
    speakers.channels = 1;
    backend->AddEndpoint(speakers);

    CIpSocket receiveSocket;
    CIpSocket sendSocket;
    if (receiveSocket.OpenUdp("127.0.0.2", kFilterPort, "127.0.0.1", kSenderPort) != 0 ||
        sendSocket.OpenUdp("127.0.0.1", kSenderPort, "127.0.0.2", kFilterPort) != 0) {
        state.SkipWithError("loopback sockets");
        return;
    }
    // Encoded ahead of the timing loop, so encoder work is not measured. The 50 frames hold one
    // second of tone and are used in rotation.
    const std::vector<std::vector<BYTE>> payloads = Payloads(codec, rate, 50);
    {
        // The inner block destroys the filter before the sockets are closed and the backend is
        // removed below, as it works with both.
        CAudioRxFilter filter;
        filter.SetNativeAudioFormat(0, 1, 2, rate);
        filter.SetOutputDeviceName("Speakers");
        filter.SetJitterBuffer(0, 20);
        filter.SetFramesPerPacket(1);
        filter.SetResequencerDepth(6);
        filter.SetSocket(&receiveSocket);
        filter.SetEncodedAudioFormat(1, 2, rate);
        filter.SetAudioCodec(codec);
        filter.SetVolumeRange(5000, 0);
        filter.SetAudioOutputVolume(0);
        filter.Run();
        // Nothing is sent until the filter reports that it is receiving, which keeps its start-up
        // out of the first burst's time.
        while (!filter.IsReceiving()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Ids run on from burst to burst, so the filter sees one unbroken sequence. With 300
        // iterations of 32 they go from 1 to 9600, well below the wrap of a WORD at 65535.
        WORD packetId = 1;
        for (auto _ : state) {
            // The burst is put together before the clock starts, so only sending and receiving are
            // timed.
            std::vector<std::vector<BYTE>> burst;
            for (int i = 0; i < kBurst; ++i) {
                burst.push_back(Datagram(payloads[packetId % payloads.size()], packetId));
                ++packetId;
            }
            DWORD received = 0;
            DWORD lost = 0;
            filter.GetPacketCounts(&received, &lost);
            // The filter's count is a running total, so the goal is relative to it: with 64
            // received before the burst, the wait ends at 96.
            const DWORD target = received + kBurst;
            const auto start = std::chrono::steady_clock::now();
            for (const std::vector<BYTE>& datagram : burst) {
                sendSocket.Send(datagram.data(), static_cast<int>(datagram.size()));
            }
            // Polls without a sleep, since a sleep of even 1 ms could be far longer than the work
            // being timed.
            while (received < target) {
                filter.GetPacketCounts(&received, &lost);
            }
            const auto end = std::chrono::steady_clock::now();
            // The burst's time is divided by its size, so the report reads per datagram: 320
            // microseconds for 32 datagrams count as 10.
            state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kBurst);
        }
    }
    receiveSocket.Close();
    sendSocket.Close();
    nubrix::coreaudio::SetAudioBackend(nullptr);
}

// Voluntary plus involuntary context switches of one thread of this process.
std::uint64_t ContextSwitches(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::uint64_t total = 0;
    std::string line;
    while (std::getline(status, line)) {
        const std::size_t colon = line.find(':');
        // This text occurs in both the voluntary and the nonvoluntary line of the status file, so
        // the two are added up. strtoull skips the white space after the colon.
        if (colon != std::string::npos && line.find("ctxt_switches") != std::string::npos) {
            total += std::strtoull(line.c_str() + colon + 1, nullptr, 10);
        }
    }
    return total;
}

// Adds up the threads' running totals; a caller subtracts two such sums to get the switches in
// between. An empty list gives 0.
std::uint64_t ContextSwitches(const std::vector<int>& tids) {
    std::uint64_t total = 0;
    for (int tid : tids) {
        total += ContextSwitches(tid);
    }
    return total;
}

// Argument: 0 no traffic, 1 a paced PCM stream (20 ms datagrams at 16 kHz). Each
// iteration is one second of it; the counter is the filter's threads' switches per
// second.
void BM_ReceiveThreadWakeUps(benchmark::State& state) {
    // Both cases use the same filter set-up and the same one-second windows, so the two results
    // differ by the traffic alone.
    const bool streaming = state.range(0) != 0;
    constexpr int kRate = 16000;
    auto backend = nubrix::coreaudio::InstallScriptedAudioBackend();
    nubrix::coreaudio::ScriptedEndpoint speakers;
    speakers.id = "speakers";
    speakers.friendlyName = "Speakers";
    speakers.rate = kRate;
    speakers.channels = 1;
    backend->AddEndpoint(speakers);

    CIpSocket receiveSocket;
    CIpSocket sendSocket;
    if (receiveSocket.OpenUdp("127.0.0.2", kFilterPort, "127.0.0.1", kSenderPort) != 0 ||
        sendSocket.OpenUdp("127.0.0.1", kSenderPort, "127.0.0.2", kFilterPort) != 0) {
        state.SkipWithError("loopback sockets");
        return;
    }
    const std::vector<std::vector<BYTE>> payloads = Payloads(0, kRate, 50);
    {
        // The ids present before the filter exists, this benchmark thread among them. They are
        // left out below, so the sender's own sleeps do not count.
        const std::set<int> before = ThreadIds();
        CAudioRxFilter filter;
        filter.SetNativeAudioFormat(0, 1, 2, kRate);
        filter.SetOutputDeviceName("Speakers");
        filter.SetJitterBuffer(0, 20);
        filter.SetFramesPerPacket(1);
        filter.SetResequencerDepth(6);
        filter.SetSocket(&receiveSocket);
        filter.SetEncodedAudioFormat(1, 2, kRate);
        filter.SetAudioCodec(0);
        filter.SetVolumeRange(5000, 0);
        filter.SetAudioOutputVolume(0);
        filter.Run();
        while (!filter.IsReceiving()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Collected only once the filter is receiving, so threads started by its constructor or by
        // Run() are both found.
        std::vector<int> filterThreads;
        for (int tid : ThreadIds()) {
            if (before.count(tid) == 0) {
                filterThreads.push_back(tid);
            }
        }
        using Clock = std::chrono::steady_clock;
        constexpr auto kPacket = std::chrono::milliseconds(20);
        WORD packetId = 1;
        // A baseline, as these counts run from the filter's start; taking it here leaves out the
        // wake-ups before streaming.
        const CAudioRxFilter::WakeCounts firstWakes = filter.GetWakeCounts();
        std::uint64_t switches = 0;
        double seconds = 0;
        for (auto _ : state) {
            // Read at the start of each window and subtracted at its end, so switches between
            // iterations are not added.
            const std::uint64_t first = ContextSwitches(filterThreads);
            const Clock::time_point start = Clock::now();
            const Clock::time_point end = start + std::chrono::seconds(1);
            if (streaming) {
                // The schedule is fixed from the start of the window, so a late wake-up does not
                // shift later datagrams. Sends are due at 0, 20, ... 980 ms, which makes 50 per
                // iteration.
                for (Clock::time_point next = start; next < end; next += kPacket) {
                    std::this_thread::sleep_until(next);
                    const std::vector<BYTE> datagram =
                        Datagram(payloads[packetId % payloads.size()], packetId);
                    ++packetId;
                    sendSocket.Send(datagram.data(), static_cast<int>(datagram.size()));
                }
            }
            // With no traffic this sleep is the whole window; with a stream it waits out the rest
            // after the datagram due at 980 ms.
            std::this_thread::sleep_until(end);
            // The clock is read again because the sleep can overrun, and the rates must be divided
            // by the time that really passed.
            const Clock::time_point stop = Clock::now();
            switches += ContextSwitches(filterThreads) - first;
            seconds += std::chrono::duration<double>(stop - start).count();
            state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        }
        state.counters["switches_per_s"] = static_cast<double>(switches) / seconds;
        const CAudioRxFilter::WakeCounts wakes = filter.GetWakeCounts();
        // Shows what ended the waits, split by cause: 150 more readable wake-ups over 3 s are
        // reported as 50 per second.
        state.counters["datagram_wakes_per_s"] = (wakes.readable - firstWakes.readable) / seconds;
        state.counters["signal_wakes_per_s"] = (wakes.signal - firstWakes.signal) / seconds;
        state.counters["deadline_wakes_per_s"] = (wakes.deadline - firstWakes.deadline) / seconds;
        state.counters["threads"] = static_cast<double>(filterThreads.size());
        // Unlike the rates, this is the total since the filter started. Three streaming iterations
        // send 150 datagrams, a figure to compare it with.
        DWORD received = 0;
        DWORD lost = 0;
        filter.GetPacketCounts(&received, &lost);
        state.counters["received"] = static_cast<double>(received);
    }
    receiveSocket.Close();
    sendSocket.Close();
    nubrix::coreaudio::SetAudioBackend(nullptr);
}

}  // namespace

// Manual time makes the report use the value passed to SetIterationTime, here the measured length
// of the window. Three iterations give about three seconds for each of the two arguments.
BENCHMARK(BM_ReceiveThreadWakeUps)
    ->ArgName("streaming")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Manual time leaves out the building of the bursts. The fixed count sends 300 * 32 = 9600
// datagrams for each codec, so both are measured over the same amount of traffic.
BENCHMARK(BM_ReceivePerDatagram)
    ->Args({10, 48000})  // Opus, 20 ms at 48 kHz
    ->Args({0, 16000})   // PCM, 20 ms at 16 kHz
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
