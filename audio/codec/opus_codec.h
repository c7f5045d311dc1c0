// Opus codec (libopus), mono, 20 ms frames (codec id 10) or 5 ms frames (id 11).
// No echo cancellation; AGC and voice activity detection come from the base.
// Encode runs on the transmit thread, Decode on the receive thread.
#pragma once

#include <opus/opus.h>

#include <cstdint>
#include <memory>

#include "audio/codec/audio_codec_base.h"

class COpusCodec : public CAudioCodecBase {
public:
    // The largest packet Encode writes.
    static constexpr int kMaxPayloadBytes = 1500;

    explicit COpusCodec(WORD frameMs);
    ~COpusCodec() override;

    // 32000 Hz, which Opus does not take, becomes 48000 Hz.
    int SetEncodedAudioFormat(int channels, int bytesPerSample, int rate) override;
    int PrepareEncode(short* input, int inputLength) override;
    int EncodePrepared(BYTE* output, int capacity) override;
    int Decode(const BYTE* payload, int length, short* output, int* count) override;
    void InitializeEncoder() override;
    void InitializeDecoder() override;
    void EnableVbr() override;
    // Recorded only: the encoder's complexity is fixed at 10.
    void SetComplexityOffset(std::int8_t offset) override;
    void SetQualityOffset(std::int8_t offset) override;

private:
    struct EncoderDeleter {
        void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
    };
    struct DecoderDeleter {
        void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
    };

    std::unique_ptr<OpusEncoder, EncoderDeleter> m_pEncoder;
    std::unique_ptr<OpusDecoder, DecoderDeleter> m_pDecoder;
    // The rate the decoder was made for, so that a reset can reuse its memory.
    int m_nDecoderRate = 0;
    bool m_bVbr = false;
    std::int8_t m_nComplexityOffset = 0;
    std::int8_t m_nQualityOffset = 0;
    // Two frames: a packet may hold up to twice the codec's frame.
    alignas(4) short m_decodeBuffer[kMaxFrameSamples] = {};
};
