// Store of audio sub-frames that arrived ahead of their turn, in their wire layout
// (16-bit LE length = payload + 4, 16-bit LE packet ID, payload). Used by the receive
// thread alone: fixed storage, no lock, no allocation.
#pragma once

#include "platform/win32/types.h"

class CPacketResequencer {
public:
    static constexpr int kSlotCount = 10;
    // The largest sub-frame a slot holds, length field included.
    static constexpr int kSlotBytes = 1405;

    CPacketResequencer();
    CPacketResequencer(const CPacketResequencer&) = delete;
    CPacketResequencer& operator=(const CPacketResequencer&) = delete;

    // Copies the sub-frame (as many bytes as its length field gives; the caller has
    // checked that it holds them) into the lowest free slot; traced when it cannot.
    void Store(const BYTE* subFrame);
    // The returned sub-frame stays valid until the next Store; null when none is taken.
    const BYTE* TakeById(WORD packetId);
    // The sub-frame whose packet ID follows packetId most closely (modulo 65536).
    const BYTE* TakeNearest(WORD packetId);
    void Clear();

    int GetCount() const { return m_nCount; }

private:
    WORD SlotPacketId(int slot) const;
    const BYTE* Free(int slot);

    int m_nCount = 0;
    BYTE* m_pSlots[kSlotCount];
    bool m_bUsed[kSlotCount] = {};
    BYTE m_storage[kSlotCount][kSlotBytes] = {};
};
