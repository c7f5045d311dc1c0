// Speex codec (libspeex) with acoustic echo cancellation (libspeexdsp), also the base
// of the PCM and pjmedia codecs, which share its echo history. Played frames reach the
// history on the receive thread (FeedPlaybackReference) while Encode consumes them on
// the transmit thread, through a single-producer single-consumer frame ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <speex/speex.h>
#include <speex/speex_echo.h>

#include "audio/codec/audio_codec_base.h"
#include "audio/codec/echo_history.h"

class CSpeexAudioCodec : public CAudioCodecBase {
public:
    // Played frames the history holds at most.
    static constexpr int kEchoHistoryFrames = CEchoHistory::kMaxPending;
    // The payload of the second and every further frame of a run of all-zero frames.
    static constexpr BYTE kSilentFrame[6] = {0x0E, 0x9D, 0x66, 0x00, 0x01, 0xEF};

    // 20 ms for the Speex codec itself; the PCM codec passes its own duration.
    explicit CSpeexAudioCodec(WORD frameMs = 20);
    ~CSpeexAudioCodec() override;

    int PrepareEncode(short* input, int inputLength) override;
    int EncodePrepared(BYTE* output, int capacity) override;
    int Decode(const BYTE* payload, int length, short* output, int* count) override;
    void FeedPlaybackReference(const short* frame, int samples) override;
    void ResetEcho() override;
    void InitializeEncoder() override;
    void InitializeDecoder() override;
    void EnableVbr() override;
    void SetComplexityOffset(std::int8_t offset) override;
    void SetQualityOffset(std::int8_t offset) override;
    int Preprocess(short* frame) override;

    // The frame to encode: the echo-cancelled frame when a played frame is pending,
    // otherwise the frame itself.
    short* CancelEcho(short* frame);

    int GetPendingEchoFrames() const { return m_echoHistory.Pending(); }

protected:
    struct EncoderDeleter {
        void operator()(void* state) const { speex_encoder_destroy(state); }
    };
    struct DecoderDeleter {
        void operator()(void* state) const { speex_decoder_destroy(state); }
    };
    struct EchoDeleter {
        void operator()(SpeexEchoState* state) const { speex_echo_state_destroy(state); }
    };

    // The echo and preprocessor set-up that the pjmedia codec shares: encoder used
    // cleared, history emptied, the echo canceller (echo cancellation on) and the
    // preprocessor (AGC or echo cancellation on) made afresh.
    void InitializeEchoAndPreprocessor();

    int m_nBaseComplexity = 2;
    SpeexBits m_encoderBits{};
    SpeexBits m_decoderBits{};
    std::unique_ptr<void, EncoderDeleter> m_pEncoder;
    std::unique_ptr<void, DecoderDeleter> m_pDecoder;
    // The mode the decoder was made for; another codec rate needs a new decoder.
    const SpeexMode* m_pDecoderMode = nullptr;
    std::unique_ptr<SpeexEchoState, EchoDeleter> m_pEchoCanceller;
    bool m_bVbr = false;
    std::int8_t m_nComplexityOffset = 0;
    std::int8_t m_nQualityOffset = 0;
    alignas(4) short m_decodeBuffer[kMaxFrameSamples] = {};
    alignas(4) short m_echoOutput[kMaxFrameSamples] = {};
    bool m_bPreviousFrameSilent = false;
    CEchoHistory m_echoHistory;
};
