// One pass of the receive loop: a datagram in (or a wait for one), the rate check, the
// audio stop, the CRC, then priming and playing the ring.
#include "audio/audio_rx_loop_state.h"
#include "base/ip_socket.h"
#include "base/ring_buffer.h"
#include "platform/net/wsa_errors.h"
#include "platform/win32/time.h"

bool CAudioRxFilter::ReceivePass(LoopState& state) {
    CIpSocket* socket = m_pAudioSocket.load(std::memory_order_acquire);
    const int n = socket->Receive(state.receiveBuffer, kAudioDatagramMaxBytes);
    if (n < 0) {
        const int error = -n;
        if (error != WSAEWOULDBLOCK) {
            DebugPrint("Audio receive socket recv error: %d", error);
        }
        if (error != WSAEWOULDBLOCK && error != WSAEMSGSIZE) {
            return false;
        }
        WaitForWork(state, socket);
    } else {
        TakeDatagram(state, n);
        // A socket that may not receive answers 0 at once; without a pause the
        // time-critical thread would spin.
        if (n == 0) {
            Pause();
        }
    }
    return Play(state);
}

void CAudioRxFilter::TakeDatagram(LoopState& state, int length) {
    state.drop = false;
    CheckRate(state);
    switch (ClassifyAudioDatagram(length)) {
        case AudioDatagramKind::kAudioStop:
            AudioStop(state);
            break;
        case AudioDatagramKind::kAudio:
            ReadSubFrames(state, length);
            break;
        case AudioDatagramKind::kKeepAlive:
        case AudioDatagramKind::kIgnored:
            break;
    }
    Prime(state);
}

bool CAudioRxFilter::Play(LoopState& state) {
    bool skipRest = false;
    if (!Render(state, &skipRest)) {
        return false;
    }
    if (!skipRest) {
        ApplyStreamVolume(state);
    }
    return true;
}

void CAudioRxFilter::CheckRate(LoopState& state) {
    if (!state.rateTimer.IsExpired()) {
        return;
    }
    const int fillMs = m_pRingBuffer->GetCount() / state.bytesPerMs;
    if (fillMs > m_nJitterBufferSize.load(std::memory_order_relaxed) + state.frameMs) {
        ++state.overFillCount;
        if (state.overFillCount > LoopState::kOverFillChecks) {
            state.drop = true;
            DebugPrint("Dropping packet for rate stabilization!");
        }
    } else {
        state.overFillCount = 0;
    }
    state.rateTimer.Restart(LoopState::kRateCheckMs);
}

void CAudioRxFilter::AudioStop(LoopState& state) {
    state.firstDatagram = true;
    if (m_pRingBuffer->IsStarved()) {
        return;
    }
    // What the ring holds still plays; then it waits for the jitter buffer again.
    m_pRingBuffer->MarkEnd();
    state.ringDraining = !m_pRingBuffer->IsStarved();
    state.resequencer.Clear();
    state.codec->InitializeDecoder();
    DecodeAudioReceivePacket(nullptr);
}

void CAudioRxFilter::ReadSubFrames(LoopState& state, int length) {
    state.arrival = timeGetTime();
    const AudioCrcCheck crc = CheckAudioDatagramCrc(state.receiveBuffer, length);
    if (!crc.valid) {
        DebugPrint(
            "***ERROR*** Audio packet CRC invalid ... Bytes Received: %d, Rx CRC: 0x%04x, Calc "
            "CRC: 0x%04x",
            length, crc.receivedCrc, crc.computedCrc);
        return;
    }
    CAudioSubFrameReader reader(state.receiveBuffer, length);
    AudioSubFrame subFrame{};
    bool first = true;
    while (reader.Next(subFrame)) {
        // The reader has checked that the whole sub-frame lies within the datagram.
        TakeSubFrame(state, subFrame.payload - kAudioSubFrameHeadBytes, subFrame.packetId, first);
        first = false;
    }
}

void CAudioRxFilter::Prime(LoopState& state) {
    if (m_pRingBuffer->IsStarved() && m_pRingBuffer->GetCount() / state.bytesPerMs >=
                                          m_nJitterBufferSize.load(std::memory_order_relaxed)) {
        m_pRingBuffer->ClearStarved();
        state.ringDraining = false;
    }
}
