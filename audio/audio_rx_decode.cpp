// One sub-frame through the receive codec into the ring. Receive thread only.
#include <algorithm>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_channel.h"
#include "base/little_endian.h"
#include "base/ring_buffer.h"

void CAudioRxFilter::DecodeAudioReceivePacket(const BYTE* subFrame) {
    CAudioCodecChannel* codec = m_pAudioReceiveCodec;
    if (codec == nullptr) {
        return;
    }
    // Room for one frame of 16-bit samples, capped at the decode buffer: 160 samples give 320
    // bytes. Decode takes the room in outBytes and returns the bytes produced there.
    int outBytes = std::min(codec->GetNativeFrameSamples() * 2, kDecodeBufferBytes);
    auto* output = reinterpret_cast<short*>(m_decodeBuffer);
    if (subFrame == nullptr) {
        // The codec counts a lost frame; what it conceals is not played.
        codec->Decode(nullptr, 0, output, &outBytes);
        return;
    }
    // The wire length counts its own 4-byte head, so 24 means 20 payload bytes; a value below 4
    // gives 0 rather than a negative count.
    const int payloadBytes = std::max(LoadLe16(subFrame) - kAudioSubFrameHeadBytes, 0);
    m_nBytesBeforeDecoding.fetch_add(static_cast<DWORD>(payloadBytes), std::memory_order_relaxed);
    codec->Decode(subFrame + kAudioSubFrameHeadBytes, payloadBytes, output, &outBytes);
    DWORD decoded = 0;
    codec->GetDecodedByteCount(&decoded);
    m_nDecodedByteCount.store(decoded, std::memory_order_relaxed);
    // Keeps Write from reading beyond m_decodeBuffer, whatever count the codec reports.
    outBytes = std::clamp(outBytes, 0, kDecodeBufferBytes);
    m_nBytesAfterDecoding.fetch_add(static_cast<DWORD>(outBytes), std::memory_order_relaxed);
    m_pRingBuffer->Write(m_decodeBuffer, outBytes);
}
