// The rings between an endpoint stream's client thread and the PulseAudio loop thread,
// each side on a thread of its own as in a stream: every frame arrives once, whole and
// in order, and a captured frame that was dropped shows as a marked gap, never as
// wrong samples. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "platform/coreaudio/audio_types.h"
#include "platform/coreaudio/pulse/capture_ring.h"
#include "platform/coreaudio/pulse/render_ring.h"

namespace nubrix::coreaudio {
namespace {

constexpr std::uint32_t kChannels = 2;
constexpr std::uint64_t kStreamFrames = 1u << 20;  // quick enough under ThreadSanitizer too
constexpr std::uint32_t kRingFrames = 997;         // odd, so wraps fall on every offset
constexpr std::uint32_t kMaxBlock = 300;

// Exact in a float for every frame of the stream.
float Sample(std::uint64_t frame, std::uint32_t channel) {
    return static_cast<float>((frame % 1000003) * kChannels + channel);
}

void Fill(float* samples, std::uint64_t firstFrame, std::uint32_t frames) {
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            samples[f * kChannels + c] = Sample(firstFrame + f, c);
        }
    }
}

// The first frame of the run that differs from the stream, or frames when none does.
std::uint32_t FirstWrongFrame(const float* samples, std::uint64_t firstFrame,
                              std::uint32_t frames) {
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            if (samples[f * kChannels + c] != Sample(firstFrame + f, c)) {
                return f;
            }
        }
    }
    return frames;
}

TEST(RenderRingConcurrencyTest, LoopThreadPlaysEveryFrameInOrder) {
    RenderRing ring(kRingFrames, kChannels);
    std::thread client([&] {
        std::mt19937 random(1);
        std::uniform_int_distribution<std::uint32_t> blockSize(1, kMaxBlock);
        for (std::uint64_t position = 0; position < kStreamFrames;) {
            const std::uint32_t room = ring.Capacity() - ring.Queued();
            const auto frames = static_cast<std::uint32_t>(
                std::min<std::uint64_t>({blockSize(random), room, kStreamFrames - position}));
            if (frames == 0) {
                std::this_thread::yield();
                continue;
            }
            Fill(ring.Reserve(frames), position, frames);
            ring.Commit(frames, false);
            position += frames;
        }
    });

    std::mt19937 random(2);
    std::uniform_int_distribution<std::uint32_t> askSize(1, kMaxBlock);
    std::uint64_t position = 0;
    std::uint64_t firstBad = kStreamFrames;
    while (position < kStreamFrames) {
        std::uint32_t frames = askSize(random);
        const float* samples = ring.Peek(&frames);
        if (frames == 0) {
            std::this_thread::yield();
            continue;
        }
        const std::uint32_t wrong = FirstWrongFrame(samples, position, frames);
        if (wrong < frames && firstBad == kStreamFrames) {
            firstBad = position + wrong;
        }
        ring.Consume(frames);
        position += frames;
    }
    client.join();

    EXPECT_EQ(position, kStreamFrames);
    EXPECT_EQ(firstBad, kStreamFrames) << "first wrong frame at stream position " << firstBad;
    EXPECT_EQ(ring.Queued(), 0u);
}

TEST(CaptureRingConcurrencyTest, ClientThreadTakesEveryKeptFrameAndSeesEveryGap) {
    CaptureRing ring(kRingFrames, kChannels);
    std::atomic<bool> loopDone{false};
    std::thread loop([&] {
        std::mt19937 random(3);
        std::uniform_int_distribution<std::uint32_t> blockSize(1, kMaxBlock);
        std::vector<float> block(kMaxBlock * kChannels);
        for (std::uint64_t position = 0; position < kStreamFrames;) {
            const auto frames = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(blockSize(random), kStreamFrames - position));
            Fill(block.data(), position, frames);
            ring.Push(block.data(), frames);  // dropped and marked when it does not fit
            position += frames;
            if (random() % 4 == 0) {
                std::this_thread::yield();  // lets the client catch up now and then
            }
        }
        loopDone.store(true);
    });

    std::uint64_t expected = 0;  // stream position of the next frame
    std::uint64_t taken = 0;
    int wrongSamples = 0;
    int wrongFlags = 0;
    for (;;) {
        const bool finished = loopDone.load();
        float* samples = nullptr;
        std::uint32_t frames = 0;
        DWORD flags = 0;
        std::uint64_t position = 0;
        if (!ring.Front(&samples, &frames, &flags, &position)) {
            if (finished) {
                break;  // nothing more will come
            }
            std::this_thread::yield();
            continue;
        }
        const bool gap = position != expected;
        const bool marked = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
        wrongFlags += (gap != marked || position < expected || frames == 0) ? 1 : 0;
        wrongSamples += FirstWrongFrame(samples, position, frames) < frames ? 1 : 0;
        ring.Pop();
        expected = position + frames;
        taken += frames;
    }
    loop.join();

    EXPECT_EQ(wrongSamples, 0) << "packets with samples of another stream position";
    EXPECT_EQ(wrongFlags, 0) << "packets whose gap flag does not match their position";
    EXPECT_LE(expected, kStreamFrames);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(ring.QueuedFrames(), 0u);
}

}  // namespace
}  // namespace nubrix::coreaudio
