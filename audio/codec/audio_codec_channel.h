// One audio stream's codec and the optional AES-CTR encryption of its payloads.
// A transmit channel is set up on the user-interface thread and then used by the
// transmit thread only; a receive channel lives on the receive thread. Encode and
// Decode run once per frame and allocate nothing once SetEncryption has run. The one
// crossing between the threads is the echo reference (the receive codec offers its
// decoded frames to the transmit codec).
#pragma once

#include <cryptopp/secblock.h>

#include <cstdint>
#include <memory>
#include <string>

#include "audio/codec/audio_codec_base.h"
#include "audio/codec/payload_cipher.h"
#include "platform/win32/types.h"

class CAudioCodecChannel {
public:
    // The largest payload a codec writes: one PCM frame of 1,920 samples.
    static constexpr int kMaxPayloadBytes = CAudioCodecBase::kMaxFrameBytes;

    // The codec by the factory rule for the id.
    explicit CAudioCodecChannel(BYTE codecId);
    ~CAudioCodecChannel();
    CAudioCodecChannel(const CAudioCodecChannel&) = delete;
    CAudioCodecChannel& operator=(const CAudioCodecChannel&) = delete;

    // Mode 0 off, 1 AES-128, any other AES-256. A non-zero mode takes the caller's
    // key (at most 32 bytes) or, without one, the default audio key of the profile.
    void SetEncryption(BYTE mode, const BYTE* key, WORD keyLength);

    // The codec's Encode, then the payload encrypted in place (same length). Returns
    // the codec's voice flag.
    int Encode(short* input, int inputLength, BYTE* output, int* length);
    // Encode in the codec's two steps: PrepareEncode gives the voice flag of the frame;
    // EncodePrepared codes it (when the codec kept one) and encrypts the payload, and
    // returns its length or CAudioCodecBase::kEncodeFailed.
    int PrepareEncode(short* input, int inputLength);
    bool HasPreparedFrame() const;
    int EncodePrepared(BYTE* output, int capacity);
    // Decrypts a payload (never a lost frame, payload null) and decodes it; *count
    // returns in bytes. Returns what the codec's DecodeToBytes returned. An empty
    // payload gives one frame of silence and leaves the decoder alone.
    int Decode(const BYTE* payload, int length, short* output, int* count);

    int SetEncodedAudioFormat(int channels, int bytesPerSample, int rate);
    void SetNativeAudioFormat(int channels, int bytesPerSample, int rate);
    void EnableAgc(std::int16_t level);
    void EnableVbr();
    void EnableEchoCancellation(WORD tailMs);
    void EnableVad();
    void SetComplexityOffset(std::int8_t offset);
    void SetQualityOffset(std::int8_t offset);
    void SetSilenceSuppressionTime(WORD ms);
    void InitializeEncoder();
    void InitializeDecoder();
    WORD GetFrameMs() const;
    int GetNativeFrameSamples() const;
    int GetNativeFrameBytes() const;
    // The bytes the next Encode takes (the codec's next native frame).
    int GetNextNativeFrameBytes() const;

    // The transmit channel whose codec keeps the echo history for this channel's
    // decoded frames.
    void SetEchoReference(CAudioCodecChannel* channel);
    void GetDecodedByteCount(DWORD* count) const;
    // PCM bytes at the codec rate handed to the encoder, not the encoded bytes.
    void GetEncodedByteCount(DWORD* count) const;

    CAudioCodecBase* GetCodec() const { return m_pCodec.get(); }
    BYTE GetEncryptionMode() const { return m_nEncryptionMode; }

private:
    // Encrypts a payload of *length bytes in place when encryption is on.
    void EncryptPayload(BYTE* output, int* length);

    std::unique_ptr<CAudioCodecBase> m_pCodec;
    BYTE m_nEncryptionMode = 0;
    // Reserved for the largest payload, so that they never grow on the audio threads.
    std::string m_encryptedOutput;
    std::string m_decryptedOutput;
    // Wiped when the channel goes.
    CryptoPP::FixedSizeSecBlock<BYTE, kPayloadKeyBytes> m_key;
    BYTE m_counterStart[kPayloadCounterBytes] = {};
    PayloadCipher m_transmitCipher;
    PayloadCipher m_receiveCipher;
};
