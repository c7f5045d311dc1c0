// The device's clock against the stream's: where a codec frame is not a whole number of
// device samples (11025 Hz, 22050 Hz and 44100 Hz with 5 ms frames), the samples taken
// from the capture device and those handed to the render device must still add up to
// the frames sent, or the server starves and our playback underruns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "audio/codec/audio_codec_channel.h"
#include "tests/support/debug_output_capture.h"

namespace {

struct ClockCase {
    const char* name;
    int deviceRate;
    BYTE codecId;
    int codecRate;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kSeconds = 10.0;
// A repeating linear sweep: sharp cross-correlation, unambiguous within its period.
constexpr double kSweepSeconds = 0.5;
constexpr double kSweepFrom = 300.0;
constexpr double kSweepTo = 3000.0;
constexpr double kPeak = 8000.0;
// Codec delay less the warm-up frames that give no output: either way of zero.
constexpr int kMaxLag = 2048;

std::vector<short> Sweep(int rate, double seconds) {
    std::vector<short> out(static_cast<std::size_t>(rate * seconds) + 4096);
    const double rise = (kSweepTo - kSweepFrom) / kSweepSeconds;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = std::fmod(static_cast<double>(i) / rate, kSweepSeconds);
        const double phase = 2.0 * std::numbers::pi * (kSweepFrom * t + 0.5 * rise * t * t);
        out[i] = static_cast<short>(std::lround(kPeak * std::sin(phase)));
    }
    return out;
}

// The lag (-kMaxLag to kMaxLag samples) by which `played` follows `taken` from `at`.
int LagAt(const std::vector<short>& taken, const std::vector<short>& played, std::size_t at,
          std::size_t window) {
    int best = -1;
    double bestScore = -1.0;
    for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        double dot = 0.0;
        double energy = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            const double p = played[static_cast<std::size_t>(static_cast<long>(at + i) + lag)];
            dot += p * taken[at + i];
            energy += p * p;
        }
        const double score = energy > 0.0 ? dot / std::sqrt(energy) : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

class DeviceClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(DeviceClockTest, TenSecondsTakenAndPlayedKeepTheStreamsClock) {
    const ClockCase& c = GetParam();
    nubrix::test::DebugOutputCapture quiet;  // the converters' warm-up lines
    CAudioCodecChannel tx(c.codecId);
    CAudioCodecChannel rx(c.codecId);
    tx.SetEncodedAudioFormat(1, 2, c.codecRate);
    tx.SetNativeAudioFormat(1, 2, c.deviceRate);
    tx.InitializeEncoder();
    rx.SetEncodedAudioFormat(1, 2, c.codecRate);
    rx.SetNativeAudioFormat(1, 2, c.deviceRate);
    rx.InitializeDecoder();

    const int frameMs = tx.GetFrameMs();
    const int frames = static_cast<int>(kSeconds * 1000) / frameMs;
    const double deviceSamplesPerFrame = c.deviceRate * frameMs / 1000.0;
    const std::vector<short> signal = Sweep(c.deviceRate, kSeconds);

    std::size_t taken = 0;
    int framesPlayed = 0;
    std::vector<short> played;
    std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
    std::vector<short> out(static_cast<std::size_t>(rx.GetNativeFrameSamples()));
    for (int f = 0; f < frames; ++f) {
        const int units = tx.GetNextNativeFrameBytes() / 2;
        ASSERT_LE(units, tx.GetNativeFrameSamples());
        std::vector<short> frame(signal.begin() + static_cast<std::ptrdiff_t>(taken),
                                 signal.begin() + static_cast<std::ptrdiff_t>(taken + units));
        taken += static_cast<std::size_t>(units);
        int length = tx.GetNativeFrameBytes();
        tx.Encode(frame.data(), units, payload.data(), &length);
        if (length == 0) {
            continue;  // the encode converter's first frame, before it has its history
        }
        // Exactly the receive thread's room, so that ASan sees an overrun.
        int count = rx.GetNativeFrameSamples() * 2;
        rx.Decode(payload.data(), length, out.data(), &count);
        if (count == 0) {
            continue;  // likewise the decode converter's first frame
        }
        ++framesPlayed;
        played.insert(played.end(), out.begin(), out.begin() + count / 2);
    }

    // Every frame takes its share of device time, and every frame played gives it back.
    EXPECT_LE(std::fabs(static_cast<double>(taken) - frames * deviceSamplesPerFrame),
              deviceSamplesPerFrame);
    ASSERT_GE(framesPlayed, frames - 3);
    EXPECT_LE(std::fabs(static_cast<double>(played.size()) - framesPlayed * deviceSamplesPerFrame),
              deviceSamplesPerFrame);

    // What the ear meets: the playback keeps its delay from the first second to the last.
    // Both windows start with a sweep.
    const std::size_t window = static_cast<std::size_t>(c.deviceRate / 4);
    const int lagStart = LagAt(signal, played, static_cast<std::size_t>(c.deviceRate), window);
    const int lagEnd = LagAt(signal, played, static_cast<std::size_t>(c.deviceRate * 9), window);
    RecordProperty("lag_start", lagStart);
    RecordProperty("lag_end", lagEnd);
    EXPECT_LE(std::abs(lagEnd - lagStart), 2) << "start " << lagStart << ", end " << lagEnd;
}

// PCM, Opus and Speex at the device rates that do not divide into their frames, with
// Speex (20 ms only) where they do.
INSTANTIATE_TEST_SUITE_P(
    UnevenRates, DeviceClockTest,
    ::testing::Values(ClockCase{"Pcm20ms_11025Hz", 11025, AUDIO_CODEC_PCM_20MS, 8000},
                      ClockCase{"Opus20ms_11025Hz", 11025, AUDIO_CODEC_OPUS_20MS, 48000},
                      ClockCase{"Speex_11025Hz", 11025, AUDIO_CODEC_SPEEX, 16000},
                      ClockCase{"Pcm5ms_22050Hz", 22050, AUDIO_CODEC_PCM_5MS, 16000},
                      ClockCase{"Opus5ms_22050Hz", 22050, AUDIO_CODEC_OPUS_5MS, 48000},
                      ClockCase{"Speex_22050Hz", 22050, AUDIO_CODEC_SPEEX, 16000},
                      ClockCase{"Pcm5ms_44100Hz", 44100, AUDIO_CODEC_PCM_5MS, 48000},
                      ClockCase{"Opus5ms_44100Hz", 44100, AUDIO_CODEC_OPUS_5MS, 48000},
                      ClockCase{"Speex_44100Hz", 44100, AUDIO_CODEC_SPEEX, 32000}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

}  // namespace
