// Base of the codec family: the two formats (codec and native), the converters between
// them, the transmit-side AGC and voice activity detection, and the byte counters.
// A codec belongs to one audio thread (transmit or receive); Encode, Decode and
// Preprocess run once per frame there and allocate nothing. The one crossing is
// FeedPlaybackReference, which a receive codec calls on the transmit codec.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include <speex/speex_preprocess.h>

#include "audio/codec/audio_conversion.h"
#include "audio/codec/webrtc_vad.h"
#include "platform/win32/types.h"

class CAudioCodecChannel;

// Codec ids as the server's client record carries them.
enum AudioCodecId : std::uint8_t {
    AUDIO_CODEC_PCM_20MS = 0,
    AUDIO_CODEC_SPEEX = 1,
    AUDIO_CODEC_G722 = 2,
    AUDIO_CODEC_ILBC = 3,
    AUDIO_CODEC_G711_ULAW = 4,
    AUDIO_CODEC_G711_ALAW = 5,
    AUDIO_CODEC_GSM = 6,
    AUDIO_CODEC_SPEEX2 = 7,
    AUDIO_CODEC_G7221 = 8,
    AUDIO_CODEC_PCM_5MS = 9,
    AUDIO_CODEC_OPUS_20MS = 10,
    AUDIO_CODEC_OPUS_5MS = 11,
    AUDIO_CODEC_PCM_10MS = 12,
};

// Frame duration of the codec table's row for the id; 0 when the table has no row.
WORD GetCodecFrameMs(BYTE codecId);

class CAudioCodecBase {
public:
    // The largest frame any codec works on: 20 ms at 96000 Hz.
    static constexpr int kMaxFrameSamples = 1920;
    static constexpr int kMaxFrameBytes = kMaxFrameSamples * 2;
    // Every converter is made for this largest frame.
    static constexpr int kConverterLargestFrame = 1000;

    explicit CAudioCodecBase(WORD frameMs);
    CAudioCodecBase(const CAudioCodecBase&) = delete;
    CAudioCodecBase& operator=(const CAudioCodecBase&) = delete;

    // The 14 operations, in slot order.
    virtual ~CAudioCodecBase();
    // Returns the codec samples per frame.
    virtual int SetEncodedAudioFormat(int channels, int bytesPerSample, int rate);
    // inputLength in 16-bit units (bytes / 2, also for 8-bit audio); *length holds the
    // output capacity in bytes on entry and the payload length on return. Returns the
    // voice flag, or 0 with *length 0 when the frame could not be encoded.
    // PrepareEncode, then EncodePrepared when a frame was kept.
    virtual int Encode(short* input, int inputLength, BYTE* output, int* length);
    // Encode in two steps, so that a frame nobody sends costs no coding: PrepareEncode
    // runs what must see every frame (conversion, echo cancellation, AGC, voice
    // activity detection) and keeps the frame at the codec rate; it returns the voice
    // flag. EncodePrepared codes the kept frame into at most capacity bytes and returns
    // the payload length, or kEncodeFailed when the coder refused the frame (which then
    // counts as no voice). Both on the transmit thread, allocation-free.
    static constexpr int kEncodeFailed = -1;
    virtual int PrepareEncode(short* input, int inputLength) = 0;
    virtual int EncodePrepared(BYTE* output, int capacity) = 0;
    // False when PrepareEncode kept no frame (wrong converted length, no coder).
    bool HasPreparedFrame() const { return m_pPreparedFrame != nullptr; }
    // payload null (length 0) for a lost frame. *count holds the output capacity in
    // bytes on entry and the native samples written on return (bytes for 8-bit audio).
    virtual int Decode(const BYTE* payload, int length, short* output, int* count) = 0;
    // Decode with *count in bytes on return.
    virtual int DecodeToBytes(const BYTE* payload, int length, short* output, int* count);
    // One frame of silence as a decoded frame comes out, through the decode converter so
    // that its count and continuity match; *count in bytes. For an empty payload, which
    // carries no audio: the decoder never sees it.
    int DecodeSilenceToBytes(short* output, int* count) {
        static constexpr short kSilence[kMaxFrameSamples] = {};
        const short* frame = kSilence;
        if (!m_pDecodeConverter) {  // DecodeBack takes the output as the decoded frame
            std::fill_n(output, m_nCodecSamplesPerFrame, short{0});
            frame = output;
        }
        FeedPlaybackReference(kSilence, m_nCodecSamplesPerFrame);
        DecodeBack(frame, output, count);
        if (!IsNative8Bit()) {
            *count *= 2;
        }
        return 1;
    }
    // A decoded frame at the codec rate, offered as echo reference.
    virtual void FeedPlaybackReference(const short* frame, int samples);
    virtual void ResetEcho();
    virtual void InitializeEncoder() = 0;
    virtual void InitializeDecoder() = 0;
    virtual void EnableVbr();
    virtual void SetSilenceSuppressionTime(WORD ms);
    virtual void SetComplexityOffset(std::int8_t offset);
    virtual void SetQualityOffset(std::int8_t offset);
    // AGC in place, then voice activity detection over one codec frame; the voice flag.
    virtual int Preprocess(short* frame);

    // The device-side format; replaces both converters.
    void SetNativeAudioFormat(int channels, int bytesPerSample, int rate);
    // A non-zero tail replaces the echo tail.
    void EnableEchoCancellation(WORD tailMs);
    void EnableAgc(std::int16_t level);
    void EnableVad();
    // The AGC preprocessor alone (codecs without an echo canceller).
    void CreatePreprocessor();

    WORD GetFrameMs() const { return m_wFrameMs; }
    // The largest native frame, in 16-bit units, for 8-bit and 16-bit audio alike.
    int GetNativeFrameSamples() const { return m_nNativeFrameUnits; }
    int GetNativeFrameBytes() const { return m_nNativeFrameUnits * 2; }
    // What the next Encode takes, so that the device's samples and the codec's frames
    // keep the same clock where a frame is not a whole number of device samples
    // (220 and 221 in turn at 11025 Hz and 20 ms); at most the largest frame.
    int GetNextNativeFrameSamples() const;
    int GetNextNativeFrameBytes() const { return GetNextNativeFrameSamples() * 2; }
    int GetCodecSampleRate() const { return m_nCodecSampleRate; }
    int GetCodecSamplesPerFrame() const { return m_nCodecSamplesPerFrame; }
    DWORD GetDecodedByteCount() const { return m_dwDecodedByteCount; }
    DWORD GetEncodedByteCount() const { return m_dwEncoderInputByteCount; }
    // The channel whose codec receives this codec's decoded frames (set on a receive codec).
    void SetEchoReferenceChannel(CAudioCodecChannel* channel) { m_pEchoReferenceChannel = channel; }
    CAudioCodecChannel* GetEchoReferenceChannel() const { return m_pEchoReferenceChannel; }
    const CAudioConversion* GetEncodeConverter() const { return m_pEncodeConverter.get(); }
    const CAudioConversion* GetDecodeConverter() const { return m_pDecodeConverter.get(); }

protected:
    struct VadDeleter {
        void operator()(VadInst* vad) const { WebRtcVad_Free(vad); }
    };
    struct PreprocessDeleter {
        void operator()(SpeexPreprocessState* state) const {
            speex_preprocess_state_destroy(state);
        }
    };

    // The first steps of every Encode. Returns the frame to encode at the codec rate and
    // its bytes in *frameBytes, or null with *length 0 when the converted length is wrong
    // (traced). Without a converter *length is left as it came (the capacity).
    // countInFront: the Speex family counts the encoder input here; the PCM and pjmedia
    // codecs count it themselves once the frame is accepted.
    short* EncodeFront(short* input, int inputLength, int* length, int* frameBytes,
                       bool countInFront);
    // The last steps of every Decode that has a frame at the codec rate: converts it into
    // output (when a converter exists; otherwise the frame already is the output) and
    // sets *count in native samples (bytes for 8-bit audio).
    void DecodeBack(const short* decoded, short* output, int* count);
    // Preprocess with the detector's failure line given by the caller.
    int RunPreprocess(short* frame, const char* vadErrorFormat);
    bool IsNative8Bit() const { return m_nNativeBytesPerSample == 1; }
    // Native units are samples of 16-bit audio and pairs of 8-bit samples: rate x ms over
    // this is the units in a frame.
    int NativeUnitMilliHertz() const { return IsNative8Bit() ? 2000 : 1000; }

    DWORD m_dwDecodedByteCount = 0;
    DWORD m_dwEncoderInputByteCount = 0;
    CAudioCodecChannel* m_pEchoReferenceChannel = nullptr;
    bool m_bVadEnabled = false;
    bool m_bEchoCancellationEnabled = false;
    WORD m_wEchoTailMs = 100;
    WORD m_wSilenceSuppressionMs = 500;
    WORD m_wFrameMs;
    int m_nNativeChannels = 1;
    int m_nNativeBytesPerSample = 2;
    int m_nNativeSampleRate = 8000;
    int m_nNativeFrameUnits = 0;
    // What frames so far have left over of a unit, in units of 1 / NativeUnitMilliHertz.
    int m_nNativeFrameRemainder = 0;
    int m_nCodecChannels = 1;
    int m_nCodecBytesPerSample = 2;
    int m_nCodecSampleRate = 8000;
    int m_nCodecSamplesPerFrame = 0;
    // The frame PrepareEncode kept (in the caller's input or the conversion buffer) and
    // its bytes; null when none was kept.
    short* m_pPreparedFrame = nullptr;
    int m_nPreparedBytes = 0;
    std::unique_ptr<CAudioConversion> m_pEncodeConverter;
    std::unique_ptr<CAudioConversion> m_pDecodeConverter;
    alignas(4) short m_conversionBuffer[kMaxFrameSamples] = {};
    std::unique_ptr<VadInst, VadDeleter> m_pVad;
    // Set on the transmit thread, read by the receive thread's FeedPlaybackReference.
    std::atomic<bool> m_bEncoderUsed{false};
    bool m_bAgcEnabled = false;
    std::int16_t m_nAgcLevelOffset = 0;
    std::unique_ptr<SpeexPreprocessState, PreprocessDeleter> m_pPreprocessor;
};
