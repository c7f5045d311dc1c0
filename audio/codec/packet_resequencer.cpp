// Receive thread only.
#include "audio/codec/packet_resequencer.h"

#include <cstring>

#include "base/debug_print.h"

namespace {

WORD ReadWord(const BYTE* bytes) {
    // The low byte comes first, so 0x34 0x12 gives 0x1234 whatever the machine's byte order.
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

CPacketResequencer::CPacketResequencer() {
    for (int i = 0; i < kSlotCount; ++i) {
        // The pointers lead into this object's own storage, which is why copying is deleted.
        m_pSlots[i] = m_storage[i];
    }
}

WORD CPacketResequencer::SlotPacketId(int slot) const {
    return ReadWord(m_pSlots[slot] + 2);
}

// The slot must be in use, or m_nCount would drift; its bytes stay untouched for the caller to
// read.
const BYTE* CPacketResequencer::Free(int slot) {
    m_bUsed[slot] = false;
    --m_nCount;
    return m_pSlots[slot];
}

void CPacketResequencer::Store(const BYTE* subFrame) {
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_bUsed[i]) {
            continue;
        }
        const int length = ReadWord(subFrame);
        // An oversized length ends the search before anything is copied, so the sub-frame is
        // dropped and m_nCount stays as it was.
        if (length > kSlotBytes) {
            DebugPrint("ERROR: Source packet size too large!!!!");
            break;
        }
        std::memcpy(m_pSlots[i], subFrame, static_cast<size_t>(length));
        m_bUsed[i] = true;
        ++m_nCount;
        return;
    }
    DebugPrint("ERROR: Unable to save out of sequence packet!!!");
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_bUsed[i]) {
            DebugPrint("Postion: %d:, Packet ID: %d", i, SlotPacketId(i));
        }
    }
}

const BYTE* CPacketResequencer::TakeById(WORD packetId) {
    for (int i = 0; i < kSlotCount; ++i) {
        // A freed slot still holds its old packet ID, so the used flag has to be tested too.
        if (m_bUsed[i] && SlotPacketId(i) == packetId) {
            return Free(i);
        }
    }
    return nullptr;
}

const BYTE* CPacketResequencer::TakeNearest(WORD packetId) {
    int best = -1;
    WORD bestDistance = 0xFFFF;
    for (int i = 0; i < kSlotCount; ++i) {
        if (!m_bUsed[i]) {
            continue;
        }
        // The cast wraps modulo 65536: for packetId 65534, a stored 1 is at distance 3 and a
        // stored 65535 at distance 1, so 65535 wins.
        const auto distance = static_cast<WORD>(SlotPacketId(i) - packetId);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best < 0 ? nullptr : Free(best);
}

void CPacketResequencer::Clear() {
    if (m_nCount == 0) {
        return;
    }
    for (bool& used : m_bUsed) {
        used = false;
    }
    m_nCount = 0;
}
