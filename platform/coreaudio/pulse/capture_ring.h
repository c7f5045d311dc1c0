// Captured packets between the PulseAudio loop thread (the writer) and one client
// thread (the reader). A packet is a contiguous run of frames with its flags; what
// does not fit is dropped and the next packet is marked discontinuous. Neither side
// allocates, locks or waits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

namespace nubrix::coreaudio {

class CaptureRing {
public:
    CaptureRing(std::uint32_t capacityFrames, std::uint32_t channels);

    // Writer side: data null means silence.
    void Push(const void* data, std::uint32_t frames);

    // Reader side.
    std::uint32_t NextPacketFrames() const;
    std::uint32_t QueuedFrames() const;
    // False when no packet waits.
    bool Front(float** data, std::uint32_t* frames, DWORD* flags, std::uint64_t* position);
    void Pop();

private:
    struct Packet {
        std::uint32_t frames;
        DWORD flags;
        std::uint64_t position;  // stream position of its first frame
    };
    // PulseAudio hands over about 10 ms at a time: room for several seconds of them.
    static constexpr std::uint32_t kMaxPackets = 1024;

    void PushContiguous(const void* data, std::uint32_t frames);

    std::uint32_t m_capacity;
    std::uint32_t m_channels;
    std::vector<float> m_samples;
    std::array<Packet, kMaxPackets> m_packets{};
    std::atomic<std::uint64_t> m_packetsPushed{0};
    std::atomic<std::uint64_t> m_packetsPopped{0};
    std::atomic<std::uint64_t> m_framesWritten{0};
    std::atomic<std::uint64_t> m_framesRead{0};
    // Writer only.
    std::uint64_t m_streamPosition = 0;
    bool m_discontinuity = false;
};

}  // namespace nubrix::coreaudio
