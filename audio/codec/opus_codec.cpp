// Encode runs on the transmit thread, Decode on the receive thread.
#include "audio/codec/opus_codec.h"

#include <algorithm>
#include <cstring>

#include "base/debug_print.h"

namespace {

// The base class is handed 48000 in place of this rate, so a 20 ms frame is 960 samples there, not
// 640.
constexpr int kUltraWidebandRate = 32000;
constexpr int kFullbandRate = 48000;
constexpr int kChannels = 1;
constexpr int kComplexity = 10;
constexpr int kLsbDepth = 16;

}  // namespace

COpusCodec::COpusCodec(WORD frameMs) : CAudioCodecBase(frameMs) {}

COpusCodec::~COpusCodec() {
    m_pEncoder.reset();
    m_pDecoder.reset();
}

int COpusCodec::SetEncodedAudioFormat(int channels, int bytesPerSample, int rate) {
    return CAudioCodecBase::SetEncodedAudioFormat(
        channels, bytesPerSample, rate == kUltraWidebandRate ? kFullbandRate : rate);
}

// Run this after the format and the VBR choice are set, since it reads both. If creation fails,
// m_pEncoder stays null and CreatePreprocessor is not reached; PrepareEncode then leaves no
// prepared frame.
void COpusCodec::InitializeEncoder() {
    m_pEncoder.reset();
    int error = OPUS_OK;
    OpusEncoder* encoder =
        opus_encoder_create(m_nCodecSampleRate, kChannels, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || encoder == nullptr) {
        DebugPrint("Cannot create encoder: %s\n", opus_strerror(error));
        return;
    }
    m_pEncoder.reset(encoder);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(OPUS_AUTO));
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(m_bVbr ? 1 : 0));
    opus_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(0));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(kComplexity));
    // Packets carry no redundant copy of earlier audio, so Decode can only conceal a loss, not
    // recover it.
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(encoder, OPUS_SET_FORCE_CHANNELS(OPUS_AUTO));
    opus_encoder_ctl(encoder, OPUS_SET_DTX(0));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(kLsbDepth));
    // The frame duration follows the sample count given to opus_encode, so m_nCodecSamplesPerFrame
    // must be a duration Opus accepts: at 48000 Hz, 240 samples for 5 ms or 960 for 20 ms.
    opus_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_ARG));
    CreatePreprocessor();
}

void COpusCodec::InitializeDecoder() {
    // The receive thread resets the decoder at every audio stop: initialising the
    // existing state in place is what a new decoder would be, without the allocation.
    if (m_pDecoder && m_nDecoderRate == m_nCodecSampleRate &&
        opus_decoder_init(m_pDecoder.get(), m_nCodecSampleRate, kChannels) == OPUS_OK) {
        return;
    }
    m_pDecoder.reset();
    int error = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(m_nCodecSampleRate, kChannels, &error);
    if (error != OPUS_OK || decoder == nullptr) {
        DebugPrint("Cannot create decoder: %s\n", opus_strerror(error));
        return;
    }
    m_pDecoder.reset(decoder);
    m_nDecoderRate = m_nCodecSampleRate;
}

int COpusCodec::PrepareEncode(short* input, int inputLength) {
    // Cleared first, so that an early return cannot leave the previous frame to be encoded again.
    m_pPreparedFrame = nullptr;
    int length = 0;
    int frameBytes = 0;
    short* frame = EncodeFront(input, inputLength, &length, &frameBytes, true);
    if (frame == nullptr) {
        return 0;
    }
    const int voice = Preprocess(frame);
    if (m_pEncoder) {  // creation failed (traced): nothing to send
        m_pPreparedFrame = frame;
        m_nPreparedBytes = frameBytes;
    }
    return voice;
}

// Needs the frame and the encoder that PrepareEncode has checked: call it only while
// m_pPreparedFrame is set. A capacity of 400 limits the packet to 400 bytes, one of 4000 to 1500.
int COpusCodec::EncodePrepared(BYTE* output, int capacity) {
    // Never more than the caller said its output holds.
    int n = opus_encode(m_pEncoder.get(), m_pPreparedFrame, m_nCodecSamplesPerFrame, output,
                        std::min(kMaxPayloadBytes, capacity));
    if (n < 0) {
        DebugPrint("ERROR: OPUS failed to encode packet!!!");
        n = 0;
    }
    return n;
}

// *count changes its unit: on entry the room in output in bytes, on return the number of samples
// written.
int COpusCodec::Decode(const BYTE* payload, int length, short* output, int* count) {
    if (!m_pDecoder) {  // creation failed (traced): no audio
        *count = 0;
        return 0;
    }
    const int frameSamples = m_nCodecSamplesPerFrame;
    // A packet may hold up to two frames. Without a converter they go straight into
    // the output only when the caller's room (*count bytes) takes both.
    const bool direct = !m_pDecodeConverter && *count / 2 >= 2 * frameSamples;
    // With 960-sample frames, the direct path needs 3840 bytes of room; 3838 bytes give 1919
    // samples, one too few, and the packet is decoded into m_decodeBuffer.
    short* target = direct ? output : m_decodeBuffer;
    int n;
    if (payload != nullptr) {
        n = opus_decode(m_pDecoder.get(), payload, length, target, 2 * frameSamples, 0);
    } else {
        // A null payload makes libopus conceal the loss. It fills the whole length it is given, so
        // that length is one frame here, not the two allowed for a packet.
        n = opus_decode(m_pDecoder.get(), nullptr, length, target, frameSamples, 1);
    }
    if (n < 0) {
        DebugPrint("ERROR: OPUS failed to decode packet!!!");
        n = 0;
    }
    // Lost and failed frames count as well: 960 samples add 1920 bytes.
    m_dwDecodedByteCount += static_cast<DWORD>(frameSamples) * 2;
    if (!m_pDecodeConverter) {
        if (!direct) {
            std::memcpy(output, m_decodeBuffer, static_cast<std::size_t>(frameSamples) * 2);
        }
        *count = frameSamples;
        return 1;
    }
    if (n != frameSamples) {
        DebugPrint("***ERROR***: Sample Rate decoded %d samples instead of  %d samples", n,
                   frameSamples);
    }
    int outputLength = 0;
    m_pDecodeConverter->Process(m_decodeBuffer, frameSamples, output, &outputLength);
    // A failed conversion gives length 0 while the expected count is still set, so it is traced
    // here too.
    if (outputLength != m_pDecodeConverter->GetLastExpectedBytes()) {
        DebugPrint("***ERROR***: Sample Rate decode converted %d bytes to %d bytes.",
                   frameSamples * 2, outputLength);
    }
    *count = IsNative8Bit() ? outputLength : outputLength / 2;
    return 1;
}

// Read only by InitializeEncoder: an encoder that already exists keeps its mode until it is
// created again.
void COpusCodec::EnableVbr() {
    m_bVbr = true;
}

void COpusCodec::SetComplexityOffset(std::int8_t offset) {
    m_nComplexityOffset = offset;
}

void COpusCodec::SetQualityOffset(std::int8_t offset) {
    m_nQualityOffset = offset;
}
