// The rings between an endpoint stream's audio thread and the PulseAudio loop thread:
// runs of frames stay contiguous across the ring's end.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/coreaudio/audio_types.h"
#include "platform/coreaudio/pulse/capture_ring.h"
#include "platform/coreaudio/pulse/render_ring.h"

namespace nubrix::coreaudio {
namespace {

// Samples per frame. The rings count in frames while the buffers hold interleaved floats, so
// copies and fills here multiply by this.
constexpr std::uint32_t kChannels = 2;

// Values run on from first * kChannels, so blocks built by separate calls join without a gap:
// Frames(7, 3) holds 14 to 19, the tail of Frames(0, 10). A frame that is lost, repeated or moved
// therefore shows up as a wrong value.
std::vector<float> Frames(std::uint32_t first, std::uint32_t count) {
    std::vector<float> samples(std::size_t{count} * kChannels);
    std::iota(samples.begin(), samples.end(), static_cast<float>(first * kChannels));
    return samples;
}

std::vector<float> Drain(RenderRing& ring) {
    std::vector<float> read;
    for (;;) {
        // Peek overwrites the count with the length of the run it offers, so the request is set
        // again on each pass. 1000 is far above the 10 frames these rings hold.
        std::uint32_t frames = 1000;
        const float* data = ring.Peek(&frames);
        if (frames == 0) {
            return read;
        }
        read.insert(read.end(), data, data + std::size_t{frames} * kChannels);
        ring.Consume(frames);
    }
}

TEST(RenderRingTest, RoomAcrossTheEndIsCopiedInWhole) {
    RenderRing ring(10, kChannels);
    // Writes of 7 frames in a ring of 10 cross the end on every other write.
    std::vector<float> written;
    std::vector<float> read;
    for (std::uint32_t block = 0; block < 5; ++block) {
        // The ring is empty before each write, so 7 frames always fit in 10 wherever the write
        // starts.
        ASSERT_EQ(ring.Queued(), 0u);
        const std::vector<float> frames = Frames(block * 7, 7);
        float* room = ring.Reserve(7);
        std::copy(frames.begin(), frames.end(), room);
        ring.Commit(7, false);
        EXPECT_EQ(ring.Queued(), 7u);
        written.insert(written.end(), frames.begin(), frames.end());
        const std::vector<float> drained = Drain(ring);
        read.insert(read.end(), drained.begin(), drained.end());
    }
    EXPECT_EQ(read, written);
}

TEST(RenderRingTest, SilentCommitQueuesZeros) {
    RenderRing ring(10, kChannels);
    ring.Commit(0, false);
    // These 8 frames move the next write to frame 8, so the 6 that follow take 8 and 9, then 0 to
    // 3. They also leave 0.5 behind in the ring, so the zeros expected later can't be untouched
    // memory.
    float* room = ring.Reserve(8);
    std::fill_n(room, 8 * kChannels, 0.5f);
    ring.Commit(8, false);
    Drain(ring);
    room = ring.Reserve(6);  // crosses the end
    std::fill_n(room, 6 * kChannels, 0.5f);
    ring.Commit(6, true);
    EXPECT_EQ(Drain(ring), std::vector<float>(6 * kChannels, 0.0f));
}

TEST(RenderRingTest, DropsOnlyQueuedFramesAndNeverGoesBack) {
    RenderRing ring(10, kChannels);
    const std::vector<float> frames = Frames(0, 10);
    std::copy(frames.begin(), frames.end(), ring.Reserve(10));
    ring.Commit(10, false);
    ring.Consume(3);
    // Frames 0 to 2 are already consumed, so this drops 3 to 6 and leaves 7 to 9.
    ring.DropBefore(7);
    EXPECT_EQ(ring.ReadFrames(), 7u);
    EXPECT_EQ(Drain(ring), Frames(7, 3));
    // The reader stands at 10 by now. A target of 5 lies behind it and changes nothing, and 20
    // stops at the 10 frames written.
    ring.DropBefore(5);
    ring.DropBefore(20);  // past what was written
    EXPECT_EQ(ring.ReadFrames(), 10u);
    EXPECT_EQ(ring.Queued(), 0u);
}

// `sizes` and `flags` have one entry per packet, in step; `samples` joins the packets so that
// content can be compared however it was split.
struct Taken {
    std::vector<float> samples;
    std::vector<std::uint32_t> sizes;
    std::vector<DWORD> flags;
};

Taken TakeAll(CaptureRing& ring) {
    Taken taken;
    float* data = nullptr;
    std::uint32_t frames = 0;
    DWORD flags = 0;
    std::uint64_t position = 0;
    // Front shows the packet without removing it, so its samples are copied before Pop.
    while (ring.Front(&data, &frames, &flags, &position)) {
        EXPECT_EQ(ring.NextPacketFrames(), frames);
        taken.samples.insert(taken.samples.end(), data, data + std::size_t{frames} * kChannels);
        taken.sizes.push_back(frames);
        taken.flags.push_back(flags);
        ring.Pop();
    }
    EXPECT_EQ(ring.NextPacketFrames(), 0u);
    return taken;
}

TEST(CaptureRingTest, PacketsSplitAtTheEndAndSilenceIsFlagged) {
    CaptureRing ring(10, kChannels);
    const std::vector<float> first = Frames(0, 6);
    ring.Push(first.data(), 6);
    EXPECT_EQ(TakeAll(ring).samples, first);

    const std::vector<float> second = Frames(6, 7);
    ring.Push(second.data(), 7);  // 4 frames up to the end, 3 from the start
    // Null data stands for silence: the 2 frames become a packet of their own, flagged silent and
    // still readable as zeros.
    ring.Push(nullptr, 2);
    EXPECT_EQ(ring.QueuedFrames(), 9u);
    const Taken taken = TakeAll(ring);
    EXPECT_EQ(taken.sizes, (std::vector<std::uint32_t>{4, 3, 2}));
    EXPECT_EQ(taken.flags, (std::vector<DWORD>{0, 0, AUDCLNT_BUFFERFLAGS_SILENT}));
    std::vector<float> expected = second;
    expected.insert(expected.end(), 2 * kChannels, 0.0f);
    EXPECT_EQ(taken.samples, expected);
}

TEST(CaptureRingTest, OverflowDropsAndMarksTheNextPacket) {
    CaptureRing ring(10, kChannels);
    const std::vector<float> kept = Frames(0, 8);
    ring.Push(kept.data(), 8);
    // 8 queued and 3 more make 11, over the 10 the ring holds. The push is dropped whole, though 2
    // frames would fit, and the packets already queued stay unmarked. The next packet starts at 8
    // + 3 = 11.
    const std::vector<float> dropped = Frames(8, 3);
    ring.Push(dropped.data(), 3);  // does not fit
    Taken taken = TakeAll(ring);
    EXPECT_EQ(taken.samples, kept);
    EXPECT_EQ(taken.flags, std::vector<DWORD>{0});

    const std::vector<float> after = Frames(11, 2);
    ring.Push(after.data(), 2);
    float* data = nullptr;
    std::uint32_t frames = 0;
    DWORD flags = 0;
    std::uint64_t position = 0;
    ASSERT_TRUE(ring.Front(&data, &frames, &flags, &position));
    EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
    EXPECT_EQ(position, 11u) << "the dropped frames still count in the stream position";
}

}  // namespace
}  // namespace nubrix::coreaudio
