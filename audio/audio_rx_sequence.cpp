// Sub-frames into packet-ID order: in-order decoding, the resequencer for short gaps,
// loss counting and resynchronisation for long ones. Receive thread only.
#include "audio/audio_rx_loop_state.h"
#include "base/little_endian.h"

namespace {

// id - expected, folded into -32768 .. 32768.
int PacketGap(WORD id, WORD expected) {
    // IDs wrap at 65536, so the plain difference can be off by a full turn. ID 2 with 65535
    // expected gives -65533, which becomes 3: three ahead.
    int gap = static_cast<int>(id) - static_cast<int>(expected);
    if (gap > 32768) {
        gap -= 65536;
    } else if (gap < -32768) {
        gap += 65536;
    }
    return gap;
}

// The ID sits in bytes 2 and 3 of the sub-frame head. It is read back from there for held packets,
// which come out of the resequencer as bare bytes.
WORD SubFramePacketId(const BYTE* subFrame) {
    return LoadLe16(subFrame + 2);
}

}  // namespace

// Decoding and advancing belong together: the expected ID names the next packet to decode. As a
// WORD it goes from 65535 to 0 by itself.
void CAudioRxFilter::DecodeInOrder(LoopState& state, const BYTE* subFrame) {
    DecodeAudioReceivePacket(subFrame);
    ++state.expectedPacketId;
    m_nPacketsReceived.fetch_add(1, std::memory_order_relaxed);
}

void CAudioRxFilter::TakeSubFrame(LoopState& state, const BYTE* subFrame, WORD packetId,
                                  bool first) {
    if (state.firstDatagram) {
        state.lastArrival = 0;
        state.firstDatagram = false;
    }
    if (!state.expectedPacketIdSet) {
        state.expectedPacketIdSet = true;
        state.expectedPacketId = packetId;
    }
    if (packetId == state.expectedPacketId) {
        if (first && state.lastArrival != 0) {
            std::int16_t jitter = 0;
            ComputeJitter(state.arrival, state.lastArrival, state.packetMs, &jitter);
            const auto magnitude = static_cast<WORD>(jitter < 0 ? -jitter : jitter);
            if (magnitude > m_nPeakJitter.load(std::memory_order_relaxed)) {
                m_nPeakJitter.store(magnitude, std::memory_order_relaxed);
            }
            if (m_bAdaptiveJitterBuffer != 0) {
                WORD size = m_nJitterBufferSize.load(std::memory_order_relaxed);
                AdaptJitterBuffer(jitter, state.frameMs, &size);
                m_nJitterBufferSize.store(size, std::memory_order_relaxed);
            }
        }
        state.lastArrival = state.arrival;
        if (state.drop) {
            state.drop = false;
            DecodeAudioReceivePacket(nullptr);
            ++state.expectedPacketId;
            m_nPacketsReceived.fetch_add(1, std::memory_order_relaxed);
        } else {
            DecodeInOrder(state, subFrame);
        }
        return;
    }

    state.lastArrival = 0;
    while (const BYTE* held = state.resequencer.TakeById(state.expectedPacketId)) {
        DecodeInOrder(state, held);
    }
    if (packetId == state.expectedPacketId) {
        DecodeInOrder(state, subFrame);
        return;
    }

    DebugPrint("Received packet ID %d but expected packet ID %d!", packetId,
               state.expectedPacketId);
    const int gap = PacketGap(packetId, state.expectedPacketId);
    if (gap <= 0) {
        DebugPrint("ERROR: Packet ID %d received which was already presumed to be lost! (%d)",
                   packetId, gap);
        return;
    }
    if (gap <= m_nResequencerDepth) {
        state.resequencer.Store(subFrame);
        return;
    }
    DecodeAudioReceivePacket(nullptr);
    m_nPacketsLost.fetch_add(static_cast<DWORD>(gap), std::memory_order_relaxed);
    DebugPrint("ERROR: Packet(s) assumed lost at packet ID %d!", state.expectedPacketId);
    if (state.resequencer.GetCount() == 0) {
        state.expectedPacketId = packetId;
        DebugPrint("Packet sequencing restarted at packet ID %d!", packetId);
        DecodeInOrder(state, subFrame);
    } else {
        state.resequencer.Store(subFrame);
        if (const BYTE* nearest = state.resequencer.TakeNearest(state.expectedPacketId)) {
            state.expectedPacketId = SubFramePacketId(nearest);
            DebugPrint("Packet sequencing restarted at packet ID %d!", state.expectedPacketId);
            DecodeInOrder(state, nearest);
            while (const BYTE* held = state.resequencer.TakeById(state.expectedPacketId)) {
                DecodeInOrder(state, held);
                m_nPacketsLost.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }
    DWORD received = 0;
    DWORD lost = 0;
    GetPacketCounts(&received, &lost);
    DebugPrint("Cumulative Packets Received: %d, Cumulative Packets Lost %d!",
               static_cast<int>(received), static_cast<int>(lost));
}
