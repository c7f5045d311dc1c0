// Encode runs on the transmit thread, Decode on the receive thread; the set-up calls
// come before either.
#include "audio/codec/audio_codec_channel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/codec/codec_factory.h"
#include "base/debug_print.h"
#include "config/device_registry.h"

namespace {

// The default audio key: the profile's AudioEncryptionKey, or 32 zero bytes, which
// the first channel of the process to meet that case reports.
void LoadDefaultAudioKey(BYTE* key) {
    if (g_appProfile.GetAudioEncryptionKey(key)) {
        return;
    }
    static std::atomic<bool> s_bReported{false};
    if (!s_bReported.exchange(true, std::memory_order_relaxed)) {
        DebugPrint(
            "WARNING: AudioEncryptionKey missing or not 32 bytes: audio is encrypted with "
            "a zero key");
    }
}

// The cipher input, or an empty payload for a length below 0.
std::size_t PayloadBytes(int length) {
    return static_cast<std::size_t>(std::max(length, 0));
}

BYTE* Bytes(std::string* text) {
    return reinterpret_cast<BYTE*>(text->data());
}

}  // namespace

CAudioCodecChannel::CAudioCodecChannel(BYTE codecId) : m_pCodec(CreateAudioCodec(codecId)) {
    std::memset(m_key.data(), 0, m_key.size());
    m_encryptedOutput.reserve(kMaxPayloadBytes);
    m_decryptedOutput.reserve(kMaxPayloadBytes);
}

CAudioCodecChannel::~CAudioCodecChannel() {
    m_pCodec.reset();
}

void CAudioCodecChannel::SetEncryption(BYTE mode, const BYTE* key, WORD keyLength) {
    m_nEncryptionMode = mode;
    if (mode == 0) {
        return;
    }
    std::memset(m_key.data(), 0, m_key.size());
    if (key != nullptr) {
        std::memcpy(m_key.data(), key, std::min<std::size_t>(keyLength, m_key.size()));
    } else {
        LoadDefaultAudioKey(m_key.data());
    }
    std::memset(m_counterStart, 0, sizeof m_counterStart);
    // Keyed here once: each payload then restarts the key stream at the counter start,
    // which gives the bytes of keying afresh, without allocating on the audio threads.
    KeyPayloadCipher(&m_transmitCipher, m_key.data(), PayloadKeyLength(mode), m_counterStart);
    KeyPayloadCipher(&m_receiveCipher, m_key.data(), PayloadKeyLength(mode), m_counterStart);
}

int CAudioCodecChannel::Encode(short* input, int inputLength, BYTE* output, int* length) {
    const int voice = m_pCodec->Encode(input, inputLength, output, length);
    EncryptPayload(output, length);
    return voice;
}

int CAudioCodecChannel::PrepareEncode(short* input, int inputLength) {
    return m_pCodec->PrepareEncode(input, inputLength);
}

bool CAudioCodecChannel::HasPreparedFrame() const {
    return m_pCodec->HasPreparedFrame();
}

int CAudioCodecChannel::EncodePrepared(BYTE* output, int capacity) {
    int length = m_pCodec->EncodePrepared(output, capacity);
    if (length != CAudioCodecBase::kEncodeFailed) {
        EncryptPayload(output, &length);
    }
    return length;
}

void CAudioCodecChannel::EncryptPayload(BYTE* output, int* length) {
    if (m_nEncryptionMode == 0) {
        return;
    }
    // Straight through the cipher into the member buffer: the same bytes a filter chain
    // would give, since counter mode pads nothing.
    const std::size_t n = PayloadBytes(*length);
    m_encryptedOutput.clear();
    m_encryptedOutput.resize(n);
    ApplyPayloadCipher(&m_transmitCipher, m_counterStart, output, Bytes(&m_encryptedOutput), n);
    if (n != 0) {
        std::memcpy(output, m_encryptedOutput.data(), n);
    }
    *length = static_cast<int>(n);
}

int CAudioCodecChannel::Decode(const BYTE* payload, int length, short* output, int* count) {
    // An empty payload (sent while the far end's converter warms up) carries no audio:
    // a frame of silence, never a decoder's concealment or its stale samples.
    if (payload != nullptr && length <= 0) {
        return m_pCodec->DecodeSilenceToBytes(output, count);
    }
    if (payload == nullptr || m_nEncryptionMode == 0) {
        return m_pCodec->DecodeToBytes(payload, length, output, count);
    }
    const std::size_t n = PayloadBytes(length);
    m_decryptedOutput.clear();
    m_decryptedOutput.resize(n);
    ApplyPayloadCipher(&m_receiveCipher, m_counterStart, payload, Bytes(&m_decryptedOutput), n);
    return m_pCodec->DecodeToBytes(Bytes(&m_decryptedOutput), static_cast<int>(n), output, count);
}

int CAudioCodecChannel::SetEncodedAudioFormat(int channels, int bytesPerSample, int rate) {
    return m_pCodec->SetEncodedAudioFormat(channels, bytesPerSample, rate);
}

void CAudioCodecChannel::SetNativeAudioFormat(int channels, int bytesPerSample, int rate) {
    m_pCodec->SetNativeAudioFormat(channels, bytesPerSample, rate);
}

void CAudioCodecChannel::EnableAgc(std::int16_t level) {
    m_pCodec->EnableAgc(level);
}

void CAudioCodecChannel::EnableVbr() {
    m_pCodec->EnableVbr();
}

void CAudioCodecChannel::EnableEchoCancellation(WORD tailMs) {
    m_pCodec->EnableEchoCancellation(tailMs);
}

void CAudioCodecChannel::EnableVad() {
    m_pCodec->EnableVad();
}

void CAudioCodecChannel::SetComplexityOffset(std::int8_t offset) {
    m_pCodec->SetComplexityOffset(offset);
}

void CAudioCodecChannel::SetQualityOffset(std::int8_t offset) {
    m_pCodec->SetQualityOffset(offset);
}

void CAudioCodecChannel::SetSilenceSuppressionTime(WORD ms) {
    m_pCodec->SetSilenceSuppressionTime(ms);
}

void CAudioCodecChannel::InitializeEncoder() {
    m_pCodec->InitializeEncoder();
}

void CAudioCodecChannel::InitializeDecoder() {
    m_pCodec->InitializeDecoder();
}

WORD CAudioCodecChannel::GetFrameMs() const {
    return m_pCodec->GetFrameMs();
}

int CAudioCodecChannel::GetNativeFrameSamples() const {
    return m_pCodec->GetNativeFrameSamples();
}

int CAudioCodecChannel::GetNativeFrameBytes() const {
    return m_pCodec->GetNativeFrameBytes();
}

int CAudioCodecChannel::GetNextNativeFrameBytes() const {
    return m_pCodec->GetNextNativeFrameBytes();
}

void CAudioCodecChannel::SetEchoReference(CAudioCodecChannel* channel) {
    m_pCodec->SetEchoReferenceChannel(channel);
}

void CAudioCodecChannel::GetDecodedByteCount(DWORD* count) const {
    *count = m_pCodec->GetDecodedByteCount();
}

void CAudioCodecChannel::GetEncodedByteCount(DWORD* count) const {
    *count = m_pCodec->GetEncodedByteCount();
}
