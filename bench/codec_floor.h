// The bare codec work of the frames a scale benchmark's interfaces coded: the floor
// their CPU is measured against. A fresh Opus encoder's first frames cost several times
// its later ones, so the floor is timed on codecs warmed by kWarmFrames untimed frames
// each; timed with no warm frames it gives the cold figure.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_channel.h"
#include "bench/paced/paced_audio_backend.h"
#include "bench/thread_usage.h"

namespace nubrix::bench {

// A fresh Opus encoder settles within 25-30 frames; 100 leave a margin.
constexpr int kWarmFrames = 100;
constexpr unsigned kCodecThreads = 4;

// What the interfaces coded: their codec and rate, and the signal they captured (see
// PacedSignal), digital silence when quiet.
struct CodecFloorWork {
    int codec = 0;
    int rate = 48000;
    bool quiet = false;
    std::uint32_t toneHz = 440;
    std::uint32_t markPeriodMs = 0;
    std::uint32_t markGapMs = 0;
};

// How the floor's frames are ordered within a thread: each pair's frames in a row, its
// codec state hot in the cache, or one frame of each pair in turn, as interfaces that
// share the processor code them, each coder's state cold again by its next frame.
enum class CodecOrder { kInARow, kInTurn };

// The plain codec calls on the frames the interfaces processed, each interface with
// its own encoder and decoder, spread over up to kCodecThreads threads: their CPU
// seconds summed, so that the figure does not depend on how many threads share it.
// Each pair first codes warmFrames frames untimed.
inline double BareCodecSeconds(const CodecFloorWork& work, int interfaces, std::uint64_t encodes,
                               std::uint64_t decodes, int warmFrames, unsigned* threadsUsed,
                               CodecOrder order = CodecOrder::kInARow) {
    struct Pair {
        std::unique_ptr<CAudioCodecChannel> encoder;
        std::unique_ptr<CAudioCodecChannel> decoder;
        std::size_t offset = 0;
        int length = 0;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < interfaces; ++i) {
        Pair pair{std::make_unique<CAudioCodecChannel>(static_cast<BYTE>(work.codec)),
                  std::make_unique<CAudioCodecChannel>(static_cast<BYTE>(work.codec))};
        pair.encoder->SetEncodedAudioFormat(1, 2, work.rate);
        pair.encoder->SetNativeAudioFormat(1, 2, work.rate);
        pair.encoder->InitializeEncoder();
        pair.decoder->SetEncodedAudioFormat(1, 2, work.rate);
        pair.decoder->SetNativeAudioFormat(1, 2, work.rate);
        pair.decoder->InitializeDecoder();
        pairs.push_back(std::move(pair));
    }
    const int samples = pairs.front().encoder->GetNativeFrameSamples();
    std::vector<short> signal;
    for (float value : PacedSignal(static_cast<std::uint32_t>(work.rate), work.toneHz,
                                   work.markPeriodMs, work.markGapMs)) {
        const float scaled = std::trunc((work.quiet ? 0.0f : value) * 32768.0f);
        signal.push_back(static_cast<short>(std::clamp(scaled, -32768.0f, 32767.0f)));
    }
    const unsigned threads = std::min<unsigned>(kCodecThreads, static_cast<unsigned>(interfaces));
    std::vector<double> seconds(threads, 0.0);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<short> frame(static_cast<std::size_t>(samples));
            std::vector<short> decoded(CAudioRxFilter::kDecodeBufferBytes / 2);
            BYTE payload[CAudioCodecChannel::kMaxPayloadBytes];
            // Frame f of pair i: encoded while f < encodeCount, decoded while f < decodeCount.
            const auto code = [&](Pair& pair, std::uint64_t f, std::uint64_t encodeCount,
                                  std::uint64_t decodeCount) {
                if (f < encodeCount) {
                    for (short& sample : frame) {
                        sample = signal[pair.offset];
                        pair.offset = (pair.offset + 1) % signal.size();
                    }
                    pair.length = static_cast<int>(sizeof payload);
                    pair.encoder->Encode(frame.data(), samples, payload, &pair.length);
                }
                if (f < decodeCount) {
                    int count = static_cast<int>(decoded.size());
                    pair.decoder->Decode(payload, pair.length, decoded.data(), &count);
                }
                benchmark::DoNotOptimize(decoded.data());
            };
            const std::uint64_t n = static_cast<std::uint64_t>(interfaces);
            const auto share = [&](std::uint64_t total, std::size_t i) {
                return total / n + (i < total % n ? 1 : 0);
            };
            const auto warm = static_cast<std::uint64_t>(warmFrames);
            for (std::size_t i = t; i < pairs.size(); i += threads) {
                for (std::uint64_t f = 0; f < warm; ++f) {
                    code(pairs[i], f, warm, decodes == 0 ? 0 : warm);
                }
            }
            const double start = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
            if (order == CodecOrder::kInARow) {
                for (std::size_t i = t; i < pairs.size(); i += threads) {
                    const std::uint64_t frames = std::max(share(encodes, i), share(decodes, i));
                    for (std::uint64_t f = 0; f < frames; ++f) {
                        code(pairs[i], f, share(encodes, i), share(decodes, i));
                    }
                }
            } else {
                const std::uint64_t rounds = std::max(share(encodes, 0), share(decodes, 0));
                for (std::uint64_t f = 0; f < rounds; ++f) {
                    for (std::size_t i = t; i < pairs.size(); i += threads) {
                        code(pairs[i], f, share(encodes, i), share(decodes, i));
                    }
                }
            }
            seconds[t] = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    *threadsUsed = threads;
    double total = 0.0;
    for (double s : seconds) {
        total += s;
    }
    return total;
}

}  // namespace nubrix::bench
