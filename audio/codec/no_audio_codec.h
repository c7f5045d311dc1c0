// The PCM codec: the payload is the frame itself, 16-bit little-endian samples at the
// codec rate, in 5, 10 or 20 ms frames. It shares the Speex family's echo history
// but runs no echo canceller.
#pragma once

#include "audio/codec/speex_audio_codec.h"

class CNoAudioCodec : public CSpeexAudioCodec {
public:
    explicit CNoAudioCodec(WORD frameMs);

    // No capacity check: the output must hold one codec frame.
    int PrepareEncode(short* input, int inputLength) override;
    int EncodePrepared(BYTE* output, int capacity) override;
    int Decode(const BYTE* payload, int length, short* output, int* count) override;
    void InitializeEncoder() override;
    void InitializeDecoder() override;
};
