// What the receive thread keeps for its whole run, made once at its set-up so that the
// loop allocates nothing.
#pragma once

#include <memory>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_channel.h"
#include "audio/codec/packet_resequencer.h"
#include "base/elapsed_timer.h"
#include "platform/coreaudio/com.h"

struct CAudioRxFilter::LoopState {
    static constexpr int kRenderBlockBytes = 4096;
    static constexpr DWORD kFirstRateCheckMs = 1000;
    static constexpr DWORD kRateCheckMs = 200;
    static constexpr DWORD kOverFillChecks = 5;

    explicit LoopState(BYTE codecId) : codec(std::make_unique<CAudioCodecChannel>(codecId)) {}

    std::unique_ptr<CAudioCodecChannel> codec;
    CElapsedTimer rateTimer{kFirstRateCheckMs};
    CPacketResequencer resequencer;
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    // Taken once when the stream starts: asking for it in every pass would allocate.
    std::unique_ptr<IChannelAudioVolume> channelVolume;
    WAVEFORMATEXTENSIBLE mixFormat{};
    bool endpointFound = false;

    WORD expectedPacketId = 1;
    // The sender's stream runs on across our starts: its first sub-frame sets the
    // expected ID instead of counting every ID before it as lost.
    bool expectedPacketIdSet = false;
    DWORD arrival = 0;
    DWORD lastArrival = 0;
    bool firstDatagram = true;
    bool drop = false;
    DWORD overFillCount = 0;
    // The ring was marked at its end and holds or held audio: the read that finds it
    // empty starves it.
    bool ringDraining = false;
    WORD frameMs = 0;
    WORD packetMs = 0;
    WORD bytesPerMs = 1;

    alignas(4) BYTE receiveBuffer[kAudioDatagramMaxBytes] = {};
    alignas(4) BYTE renderBlock[kRenderBlockBytes] = {};
};
