/*
 * Passes audio from one writer to one reader through two circular arrays, one of samples and one
 * of packet records. Four 64-bit counters only ever grow; a counter modulo the array size gives
 * the slot, and the difference of two gives the fill level. Push checks for room and
 * PushContiguous writes and publishes, while the reader looks with Front and frees with Pop. Each
 * counter is stored by one side only.
 */
#include "platform/coreaudio/pulse/capture_ring.h"

#include <algorithm>
#include <cstring>

#include "platform/coreaudio/audio_types.h"

namespace nubrix::coreaudio {

CaptureRing::CaptureRing(std::uint32_t capacityFrames, std::uint32_t channels)
    : m_capacity(capacityFrames),
      m_channels(channels),
      m_samples(static_cast<std::size_t>(capacityFrames) * channels) {}

void CaptureRing::Push(const void* data, std::uint32_t frames) {
    if (frames == 0) {
        return;
    }
    const std::uint64_t written = m_framesWritten.load(std::memory_order_relaxed);
    const std::uint32_t start = static_cast<std::uint32_t>(written % m_capacity);
    // A run that crosses the end of the buffer becomes two packets, so each stays contiguous: with
    // capacity 1000 and 900 written, 250 frames split into 100 at the end and 150 from index 0.
    const std::uint32_t first = std::min(frames, m_capacity - start);
    const std::uint32_t packets = first < frames ? 2 : 1;
    // The acquire loads of the reader's counters pair with the releases in Pop: a slot counted as
    // free here is one the reader has finished with.
    const std::uint64_t pushed = m_packetsPushed.load(std::memory_order_relaxed);
    const bool packetRoom =
        pushed - m_packetsPopped.load(std::memory_order_acquire) + packets <= kMaxPackets;
    const bool frameRoom =
        written - m_framesRead.load(std::memory_order_acquire) + frames <= m_capacity;
    // All or nothing: both pieces must fit before either is written. The position still advances
    // over dropped frames, so the next packet's position shows the size of the gap.
    if (!packetRoom || !frameRoom) {
        m_streamPosition += frames;
        m_discontinuity = true;
        return;
    }
    PushContiguous(data, first);
    if (first < frames) {
        const void* rest = data == nullptr ? nullptr
                                           : static_cast<const char*>(data) +
                                                 std::size_t{first} * m_channels * sizeof(float);
        PushContiguous(rest, frames - first);
    }
}

void CaptureRing::PushContiguous(const void* data, std::uint32_t frames) {
    const std::uint64_t pushed = m_packetsPushed.load(std::memory_order_relaxed);
    const std::uint64_t written = m_framesWritten.load(std::memory_order_relaxed);
    float* const at = m_samples.data() + std::size_t{written % m_capacity} * m_channels;
    const std::size_t samples = std::size_t{frames} * m_channels;
    DWORD flags = m_discontinuity ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0;
    if (data == nullptr) {
        std::fill_n(at, samples, 0.0f);
        flags |= AUDCLNT_BUFFERFLAGS_SILENT;
    } else {
        std::memcpy(at, data, samples * sizeof(float));
    }
    m_packets[pushed % kMaxPackets] = Packet{frames, flags, m_streamPosition};
    m_streamPosition += frames;
    // Only the first packet after a gap is marked; the second piece of a split run is not.
    m_discontinuity = false;
    // The packet count is stored last because the reader looks at it first: once it sees the new
    // count, the samples and the record are complete.
    m_framesWritten.store(written + frames, std::memory_order_release);
    m_packetsPushed.store(pushed + 1, std::memory_order_release);
}

std::uint32_t CaptureRing::NextPacketFrames() const {
    const std::uint64_t popped = m_packetsPopped.load(std::memory_order_relaxed);
    if (m_packetsPushed.load(std::memory_order_acquire) == popped) {
        return 0;
    }
    return m_packets[popped % kMaxPackets].frames;
}

// Counts every unread frame, including those of the packet Front shows, until Pop.
std::uint32_t CaptureRing::QueuedFrames() const {
    return static_cast<std::uint32_t>(m_framesWritten.load(std::memory_order_acquire) -
                                      m_framesRead.load(std::memory_order_relaxed));
}

// Lends the oldest packet without removing it. The pointer leads into the ring and holds until
// Pop, because the writer does not reuse frames that still count as unread.
bool CaptureRing::Front(float** data, std::uint32_t* frames, DWORD* flags,
                        std::uint64_t* position) {
    const std::uint64_t popped = m_packetsPopped.load(std::memory_order_relaxed);
    if (m_packetsPushed.load(std::memory_order_acquire) == popped) {
        return false;
    }
    const Packet& packet = m_packets[popped % kMaxPackets];
    const std::uint64_t read = m_framesRead.load(std::memory_order_relaxed);
    *data = m_samples.data() + std::size_t{read % m_capacity} * m_channels;
    *frames = packet.frames;
    *flags = packet.flags;
    *position = packet.position;
    return true;
}

// Requires a waiting packet; there is no check for an empty ring. The frame count is read before
// m_packetsPopped moves on, since the writer may then overwrite that record.
void CaptureRing::Pop() {
    const std::uint64_t popped = m_packetsPopped.load(std::memory_order_relaxed);
    const std::uint32_t frames = m_packets[popped % kMaxPackets].frames;
    m_framesRead.store(m_framesRead.load(std::memory_order_relaxed) + frames,
                       std::memory_order_release);
    m_packetsPopped.store(popped + 1, std::memory_order_release);
}

}  // namespace nubrix::coreaudio
