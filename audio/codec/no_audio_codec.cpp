// Encode runs on the transmit thread, Decode on the receive thread; neither allocates.
#include "audio/codec/no_audio_codec.h"

#include <algorithm>
#include <cstring>

CNoAudioCodec::CNoAudioCodec(WORD frameMs) : CSpeexAudioCodec(frameMs) {
    // Replaced by SetNativeAudioFormat before use.
    m_nNativeSampleRate = 16000;
    m_nNativeFrameUnits = 320;
}

void CNoAudioCodec::InitializeEncoder() {
    CreatePreprocessor();
}

void CNoAudioCodec::InitializeDecoder() {}

int CNoAudioCodec::PrepareEncode(short* input, int inputLength) {
    m_pPreparedFrame = nullptr;
    m_bEncoderUsed = true;
    int length = 0;
    int frameBytes = 0;
    short* frame = EncodeFront(input, inputLength, &length, &frameBytes, false);
    if (frame == nullptr) {
        return 0;
    }
    const int voice = Preprocess(frame);
    m_dwEncoderInputByteCount += static_cast<DWORD>(frameBytes);
    m_pPreparedFrame = frame;
    m_nPreparedBytes = frameBytes;
    return voice;
}

int CNoAudioCodec::EncodePrepared(BYTE* output, int /*capacity*/) {
    // The frame is the payload: the transmit side's room always holds a frame.
    std::memcpy(output, m_pPreparedFrame, static_cast<size_t>(m_nPreparedBytes));
    return m_nPreparedBytes;
}

int CNoAudioCodec::Decode(const BYTE* payload, int length, short* output, int* count) {
    const bool lost = payload == nullptr || length <= 0;
    if (lost) {
        // Nothing to play; a converter starts afresh with the next payload.
        if (m_pDecodeConverter) {
            m_pDecodeConverter->Reset();
        }
        *count = 0;
        return 1;
    }
    const int samples = m_nCodecSamplesPerFrame;
    const size_t frameBytes = static_cast<size_t>(samples) * 2;
    // A payload of another length gives one frame all the same: cut, or padded with
    // silence, so that nothing is read past the payload.
    const size_t copied = std::min(static_cast<size_t>(length), frameBytes);
    short* frame = m_pDecodeConverter ? m_decodeBuffer : output;
    std::memcpy(frame, payload, copied);
    std::memset(reinterpret_cast<BYTE*>(frame) + copied, 0, frameBytes - copied);
    m_dwDecodedByteCount += static_cast<DWORD>(frameBytes);
    FeedPlaybackReference(frame, samples);
    DecodeBack(frame, output, count);
    return 1;
}
