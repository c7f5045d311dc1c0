// The receive tests' side of the wire: audio datagrams as the server would send them,
// frames of a test tone, and a receive filter on a scripted output endpoint that a
// UDP peer on 127.0.0.1 feeds.
#pragma once

#include <gtest/gtest.h>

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
#include "base/crc16.h"
#include "base/ip_socket.h"
#include "base/little_endian.h"
#include "base/ring_buffer.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pulse_daemon.h"

namespace nubrix::test::rx {

constexpr int kToneRate = 16000;
constexpr int kFrameSamples = 320;  // 20 ms at 16000 Hz

// The tone's samples of one packet ID's frame: the IDs' frames follow on in time.
inline std::vector<short> ToneFrame(WORD packetId, int samples = kFrameSamples,
                                    int rate = kToneRate) {
    std::vector<short> frame(static_cast<std::size_t>(samples));
    for (int k = 0; k < samples; ++k) {
        const double t = static_cast<double>(packetId * samples + k) / rate;
        frame[static_cast<std::size_t>(k)] =
            static_cast<short>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t)));
    }
    return frame;
}

// The tone's frames as a two-channel endpoint plays them.
inline std::vector<float> StereoTone(const std::vector<WORD>& ids) {
    std::vector<float> samples;
    for (WORD id : ids) {
        for (short s : ToneFrame(id)) {
            const float v = static_cast<float>(s / 32768.0);
            samples.push_back(v);
            samples.push_back(v);
        }
    }
    return samples;
}

inline std::string PcmPayload(const std::vector<short>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        StoreLe16(reinterpret_cast<std::uint8_t*>(bytes.data()) + i * 2,
                  static_cast<std::uint16_t>(samples[i]));
    }
    return bytes;
}

enum class Crc { kValid, kZero, kBad };

struct SubFrameData {
    WORD packetId;
    std::string payload;
};

inline std::string AudioDatagram(const std::vector<SubFrameData>& subFrames,
                                 Crc crc = Crc::kValid) {
    std::string bytes(8, '\0');
    for (const SubFrameData& s : subFrames) {
        std::string head(4, '\0');
        StoreLe16(reinterpret_cast<std::uint8_t*>(head.data()),
                  static_cast<std::uint16_t>(s.payload.size() + 4));
        StoreLe16(reinterpret_cast<std::uint8_t*>(head.data()) + 2, s.packetId);
        bytes += head + s.payload;
    }
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    if (crc != Crc::kZero) {
        WORD value = Crc16(0, data, static_cast<DWORD>(bytes.size()));
        if (crc == Crc::kBad) {
            value = static_cast<WORD>(value ^ 0x5A5A);  // never the right one
            value = value == 0 ? 1 : value;             // and never unchecked
        }
        StoreLe16(data + 2, value);
    }
    return bytes;
}

// One sub-frame of the tone for each ID.
inline std::string ToneDatagram(const std::vector<WORD>& ids, Crc crc = Crc::kValid) {
    std::vector<SubFrameData> subFrames;
    for (WORD id : ids) {
        subFrames.push_back({id, PcmPayload(ToneFrame(id))});
    }
    return AudioDatagram(subFrames, crc);
}

// How long a receive test waits for the thread: generous, since the machine may be
// loaded and the sanitizers slow; a wait that ends early costs nothing.
constexpr std::chrono::seconds kRxWaitLimit{30};

// WaitUntil with a short poll, for tests that wait once per datagram.
template <typename Done>
bool WaitBriefly(Done done, std::chrono::milliseconds limit = kRxWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

struct RxConfig {
    std::string outputName = "Speakers";
    int codec = 0;  // PCM, 20 ms
    int encodedRate = kToneRate;
    int nativeBytesPerSample = 2;
    int nativeRate = kToneRate;
    int channelFormat = 0;
    BYTE depth = 6;
    BYTE framesPerPacket = 1;
    BYTE adaptive = 0;
    WORD jitterMs = 20;
    bool run = true;
};

// A receive filter with its socket on 127.0.0.2, fed by a peer on 127.0.0.1; the
// output endpoint "Speakers" is scripted (16000 Hz, two channels unless told).
class RxHarness {
public:
    explicit RxHarness(const RxConfig& config = {}, bool scripted = true, int endpointChannels = 2)
        : m_config(config) {
        if (scripted) {
            m_backend = coreaudio::InstallScriptedAudioBackend();
            coreaudio::ScriptedEndpoint speakers;
            speakers.id = "speakers";
            speakers.friendlyName = "Speakers";
            speakers.rate = kToneRate;
            speakers.channels = static_cast<std::uint16_t>(endpointChannels);
            m_backend->AddEndpoint(speakers);
        }
        m_port = UnusedPort(2);
        EXPECT_EQ(0, m_socket.OpenUdp("127.0.0.2", m_port, "127.0.0.1", m_peer.Port()));
        m_filter = std::make_unique<CAudioRxFilter>();
        m_filter->SetNativeAudioFormat(config.channelFormat, 1, config.nativeBytesPerSample,
                                       config.nativeRate);
        m_filter->SetOutputDeviceName(config.outputName.c_str());
        m_filter->SetJitterBuffer(config.adaptive, config.jitterMs);
        m_filter->SetFramesPerPacket(config.framesPerPacket);
        m_filter->SetResequencerDepth(config.depth);
        m_filter->SetSocket(&m_socket);
        m_filter->SetEncodedAudioFormat(1, 2, config.encodedRate);
        m_filter->SetAudioCodec(config.codec);
        m_filter->SetVolumeRange(5000, 0);
        m_filter->SetAudioOutputVolume(0);
        if (config.run) {
            m_filter->Run();
        }
        EXPECT_TRUE(WaitUntil([&] { return m_filter->IsReceiving(); }, kRxWaitLimit));
    }
    ~RxHarness() {
        m_filter.reset();
        m_socket.Close();
        if (m_backend) {
            coreaudio::SetAudioBackend(nullptr);
        }
    }

    CAudioRxFilter& Filter() { return *m_filter; }
    coreaudio::ScriptedAudioBackend& Backend() { return *m_backend; }

    void Send(const std::string& datagram) {
        ASSERT_TRUE(m_peer.SendTo(datagram, "127.0.0.2", m_port));
    }

    // A datagram whose only effect is its CRC trace, sent last: once its trace shows,
    // the thread has taken every datagram before it.
    bool Flush() {
        const int length = 112 + (m_nFlushes++ % 800);
        std::string marker = AudioDatagram(
            {{0, std::string(static_cast<std::size_t>(length - 12), 'x')}}, Crc::kBad);
        Send(marker);
        const std::string trace = "Bytes Received: " + std::to_string(length) + ",";
        const bool seen = WaitUntil([&] { return m_capture.Contains(trace); }, kRxWaitLimit);
        m_capture.Clear();
        return seen;
    }

    // Waits until the endpoint has played at least samples values.
    std::vector<float> WaitForPlayed(std::size_t samples) {
        WaitUntil([&] { return Played().size() >= samples; }, kRxWaitLimit);
        return Played();
    }

    DebugOutputCapture& Capture() { return m_capture; }

    DWORD Received() {
        DWORD received = 0;
        DWORD lost = 0;
        m_filter->GetPacketCounts(&received, &lost);
        return received;
    }
    DWORD Lost() {
        DWORD received = 0;
        DWORD lost = 0;
        m_filter->GetPacketCounts(&received, &lost);
        return lost;
    }

    std::vector<float> Played() { return m_backend->PlayedSamples("speakers"); }

private:
    RxConfig m_config;
    DebugOutputCapture m_capture;
    int m_nFlushes = 0;
    std::shared_ptr<coreaudio::ScriptedAudioBackend> m_backend;
    UdpPeer m_peer;
    std::uint16_t m_port = 0;
    CIpSocket m_socket;
    std::unique_ptr<CAudioRxFilter> m_filter;
};

}  // namespace nubrix::test::rx
