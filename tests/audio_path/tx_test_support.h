// What the transmit tests receive: datagrams as the server would read them, and frames
// of test audio.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_datagram.h"
#include "tests/support/loopback_peer.h"

namespace nubrix::test {

// Turns the raw bytes a UDP peer receives into fields a test can compare, and makes tone frames to
// feed the sending side. ReceiveDatagram takes one datagram from the peer and passes it to
// ParseDatagram, which fills a ReceivedDatagram with its sub-frames. Nothing is shared between
// calls except the tone's phase, which the caller holds.
struct ReceivedSubFrame {
    WORD packetId;
    std::vector<short> samples;  // a PCM payload
    std::string payload;         // the payload's bytes, for any codec
};

struct ReceivedDatagram {
    AudioDatagramKind kind = AudioDatagramKind::kIgnored;
    std::string bytes;
    WORD clientId = 0;
    bool crcPresent = false;
    bool crcValid = false;
    std::vector<ReceivedSubFrame> subFrames;
};

inline ReceivedDatagram ParseDatagram(const std::string& bytes) {
    ReceivedDatagram out;
    out.bytes = bytes;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    out.kind = ClassifyAudioDatagram(length);
    // Read before the kind is checked, so datagrams that aren't audio also report their ID; below
    // two bytes it stays 0.
    if (length >= 2)
        out.clientId = AudioDatagramClientId(data);
    if (out.kind != AudioDatagramKind::kAudio)
        return out;
    const AudioCrcCheck check = CheckAudioDatagramCrc(data, length);
    // A CRC field of 0 means none was sent. A bad CRC doesn't stop the parse, so tests must check
    // crcValid themselves.
    out.crcPresent = check.receivedCrc != 0;
    out.crcValid = check.valid;
    CAudioSubFrameReader reader(data, length);
    AudioSubFrame subFrame{};
    while (reader.Next(subFrame)) {
        ReceivedSubFrame taken{subFrame.packetId,
                               {},
                               std::string(reinterpret_cast<const char*>(subFrame.payload),
                                           static_cast<std::size_t>(subFrame.payloadBytes))};
        // Low byte first: 0x34, 0x12 gives 0x1234. An odd last byte is left out of samples but
        // stays in payload.
        for (int i = 0; i + 1 < subFrame.payloadBytes; i += 2) {
            taken.samples.push_back(
                static_cast<short>(subFrame.payload[i] | (subFrame.payload[i + 1] << 8)));
        }
        out.subFrames.push_back(std::move(taken));
    }
    return out;
}

// On a timeout, returns false and leaves out untouched.
inline bool ReceiveDatagram(UdpPeer& peer, ReceivedDatagram* out, int timeoutMs) {
    Datagram datagram;
    if (!peer.Receive(&datagram, timeoutMs))
        return false;
    *out = ParseDatagram(datagram.data);
    return true;
}

// Mono float frames: a sine (voice to the detector) or silence.
inline std::vector<float> ToneSamples(int samples, int rate, double& phase, float peak = 0.4f) {
    std::vector<float> out(static_cast<size_t>(samples));
    const double step = 2.0 * std::numbers::pi * 440.0 / rate;
    for (float& sample : out) {
        sample = peak * static_cast<float>(std::sin(phase));
        // Carried into the caller's next frame, so consecutive frames join without a jump.
        phase += step;
    }
    return out;
}

inline bool PollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Tested before the clock, so even a zero limit checks the condition once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace nubrix::test
