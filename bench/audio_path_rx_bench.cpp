// Receive cost per datagram: bursts of audio datagrams sent back to back to a receive
// filter on loopback, timed from the first send until the thread has decoded the last
// one for a scripted endpoint. A waiting datagram costs the thread no
// sleep, so a burst measures the receive, sequencing, decode and render work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_channel.h"
#include "base/ip_socket.h"
#include "platform/coreaudio/scripted/scripted_backend.h"

namespace {

constexpr int kBurst = 32;  // well within the socket's 64 KB receive buffer
constexpr std::uint16_t kFilterPort = 47611;
constexpr std::uint16_t kSenderPort = 47612;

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
    CAudioCodecChannel channel(codec);
    channel.SetEncodedAudioFormat(1, 2, rate);
    channel.SetNativeAudioFormat(1, 2, rate);
    channel.InitializeEncoder();
    const int frame = channel.GetNativeFrameSamples();
    std::vector<std::vector<BYTE>> payloads;
    for (int i = 0; i < count; ++i) {
        std::vector<short> samples = Tone(frame, rate, i * frame);
        std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
        int length = static_cast<int>(payload.size());
        channel.Encode(samples.data(), frame, payload.data(), &length);
        payload.resize(static_cast<std::size_t>(length));
        payloads.push_back(std::move(payload));
    }
    return payloads;
}

std::vector<BYTE> Datagram(const std::vector<BYTE>& payload, WORD packetId) {
    std::vector<BYTE> bytes(kAudioDatagramMaxBytes);
    CAudioDatagramWriter writer(bytes.data(), static_cast<int>(bytes.size()));
    writer.Begin(7);
    std::copy(payload.begin(), payload.end(), writer.NextPayload());
    writer.CommitSubFrame(static_cast<int>(payload.size()), packetId);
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
    const std::vector<std::vector<BYTE>> payloads = Payloads(codec, rate, 50);
    {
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
        while (!filter.IsReceiving()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        WORD packetId = 1;
        for (auto _ : state) {
            std::vector<std::vector<BYTE>> burst;
            for (int i = 0; i < kBurst; ++i) {
                burst.push_back(Datagram(payloads[packetId % payloads.size()], packetId));
                ++packetId;
            }
            DWORD received = 0;
            DWORD lost = 0;
            filter.GetPacketCounts(&received, &lost);
            const DWORD target = received + kBurst;
            const auto start = std::chrono::steady_clock::now();
            for (const std::vector<BYTE>& datagram : burst) {
                sendSocket.Send(datagram.data(), static_cast<int>(datagram.size()));
            }
            while (received < target) {
                filter.GetPacketCounts(&received, &lost);
            }
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kBurst);
        }
    }
    receiveSocket.Close();
    sendSocket.Close();
    nubrix::coreaudio::SetAudioBackend(nullptr);
}

}  // namespace

BENCHMARK(BM_ReceivePerDatagram)
    ->Args({10, 48000})  // Opus, 20 ms at 48 kHz
    ->Args({0, 16000})   // PCM, 20 ms at 16 kHz
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
