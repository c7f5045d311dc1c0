// Codec cost as CPU time per second of audio on one thread: one iteration encodes (or
// decodes) one second of frames through a codec channel, the device at the codec's
// usual rate. Then the Opus transmit path with AES-256 next to bare libopus encoding
// the same frames with the same settings: the channel's own share is the difference.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/codec/audio_codec_channel.h"

namespace {

constexpr BYTE kKey[32] = {0x5A, 0x01, 0x7C, 0x33, 0x90, 0x2E, 0xB1, 0x48, 0x06, 0xD7, 0x6F,
                           0x12, 0xE9, 0x84, 0x3B, 0xC5, 0x20, 0x9A, 0x57, 0xFE, 0x0D, 0x71,
                           0xA6, 0x39, 0xC2, 0x4B, 0x18, 0xE3, 0x8F, 0x64, 0xD0, 0x2A};

// One second of a speech-band mix: three tones and some noise.
std::vector<short> Signal(int rate) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-600, 600);
    std::vector<short> out(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = 4000 * std::sin(2 * std::numbers::pi * 310 * t) +
                         2500 * std::sin(2 * std::numbers::pi * 1130 * t) +
                         1200 * std::sin(2 * std::numbers::pi * 2470 * t) + noise(random);
        out[i] = static_cast<short>(v);
    }
    return out;
}

std::unique_ptr<CAudioCodecChannel> Channel(BYTE id, int rate, BYTE encryption) {
    auto channel = std::make_unique<CAudioCodecChannel>(id);
    channel->SetEncodedAudioFormat(1, 2, rate);
    channel->SetNativeAudioFormat(1, 2, rate);
    if (encryption != 0) {
        channel->SetEncryption(encryption, kKey, sizeof kKey);
    }
    channel->InitializeEncoder();
    channel->InitializeDecoder();
    return channel;
}

// Arguments: codec id, rate, encryption mode.
void BM_Encode(benchmark::State& state) {
    const BYTE id = static_cast<BYTE>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    auto channel = Channel(id, rate, static_cast<BYTE>(state.range(2)));
    const int frame = channel->GetNativeFrameSamples();
    std::vector<short> second = Signal(rate);
    std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
    for (auto _ : state) {
        for (std::size_t at = 0; at + frame <= second.size(); at += frame) {
            int length = static_cast<int>(payload.size());
            channel->Encode(second.data() + at, frame, payload.data(), &length);
            benchmark::DoNotOptimize(length);
        }
        benchmark::ClobberMemory();
    }
}

void BM_Decode(benchmark::State& state) {
    const BYTE id = static_cast<BYTE>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    auto tx = Channel(id, rate, 0);
    auto rx = Channel(id, rate, 0);
    const int frame = tx->GetNativeFrameSamples();
    std::vector<short> second = Signal(rate);
    std::vector<std::vector<BYTE>> payloads;
    for (std::size_t at = 0; at + frame <= second.size(); at += frame) {
        std::vector<BYTE> payload(CAudioCodecChannel::kMaxPayloadBytes);
        int length = static_cast<int>(payload.size());
        tx->Encode(second.data() + at, frame, payload.data(), &length);
        payload.resize(static_cast<std::size_t>(length));
        payloads.push_back(payload);
    }
    std::vector<short> out(4096);
    for (auto _ : state) {
        for (const std::vector<BYTE>& payload : payloads) {
            int count = frame * 2;
            rx->Decode(payload.data(), static_cast<int>(payload.size()), out.data(), &count);
            benchmark::DoNotOptimize(count);
        }
        benchmark::ClobberMemory();
    }
}

// The codec's usual rates: 16 kHz for the wideband ones, 8 kHz for the telephone
// codecs, 48 kHz for Opus.
void CodecArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"id", "rate", "aes"});
    const std::int64_t rows[][2] = {{0, 16000}, {1, 16000},  {2, 16000}, {4, 8000},
                                    {5, 8000},  {6, 8000},   {7, 16000}, {8, 16000},
                                    {9, 48000}, {10, 48000}, {11, 48000}};
    for (const auto& row : rows) {
        b->Args({row[0], row[1], 0});
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Encode)->Apply(CodecArgs);
BENCHMARK(BM_Decode)->Apply(CodecArgs);

// iLBC, our own, at 8 kHz: set against Opus (id 10, 48 kHz, complexity 10) above.
BENCHMARK(BM_Encode)->Name("BM_IlbcEncode")->Args({3, 8000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->Name("BM_IlbcDecode")->Args({3, 8000, 0})->Unit(benchmark::kMicrosecond);

// Opus 48 kHz, 20 ms: the transmit channel, plain and with AES-256 (mode 2).
BENCHMARK(BM_Encode)
    ->Name("BM_OpusChannel")
    ->ArgNames({"id", "rate", "aes"})
    ->Args({10, 48000, 0})
    ->Args({10, 48000, 2})
    ->Unit(benchmark::kMicrosecond);

struct OpusEncoderDeleter {
    void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};

// libopus alone, set up as the Opus codec sets up its encoder, on the same frames.
void BM_OpusBare(benchmark::State& state) {
    int error = OPUS_OK;
    std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder(
        opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error));
    OpusEncoder* e = encoder.get();
    opus_encoder_ctl(e, OPUS_SET_BITRATE(OPUS_AUTO));
    opus_encoder_ctl(e, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(e, OPUS_SET_VBR(0));
    opus_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(0));
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(10));
    opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(e, OPUS_SET_FORCE_CHANNELS(OPUS_AUTO));
    opus_encoder_ctl(e, OPUS_SET_DTX(0));
    opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(e, OPUS_SET_LSB_DEPTH(16));
    opus_encoder_ctl(e, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_ARG));
    std::vector<short> second = Signal(48000);
    std::vector<BYTE> payload(1500);
    for (auto _ : state) {
        for (std::size_t at = 0; at + 960 <= second.size(); at += 960) {
            const int n = opus_encode(e, second.data() + at, 960, payload.data(), 1500);
            benchmark::DoNotOptimize(n);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpusBare)->Unit(benchmark::kMicrosecond);

// One payload's encryption, 160 bytes (a typical Opus packet) and 1,920 bytes.
void BM_PayloadCipher(benchmark::State& state) {
    PayloadCipher cipher;
    const BYTE counter[16] = {};
    KeyPayloadCipher(&cipher, kKey, sizeof kKey, counter);
    std::vector<BYTE> data(static_cast<std::size_t>(state.range(0)), 0x3C);
    for (auto _ : state) {
        ApplyPayloadCipher(&cipher, counter, data.data(), data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PayloadCipher)->Arg(160)->Arg(1920);

}  // namespace
