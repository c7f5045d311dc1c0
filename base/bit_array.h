// Fixed-size bit set that remembers whether it is all clear, so the common question
// needs no scan.
#pragma once

#include <memory>

#include "platform/win32/types.h"

class CBitArray {
public:
    explicit CBitArray(WORD bitCount);
    CBitArray(const CBitArray&) = delete;
    CBitArray& operator=(const CBitArray&) = delete;

    // Indices at or past the bit count are ignored.
    void SetBit(WORD n);
    void ClearBit(WORD n);
    bool IsAllClear();

private:
    enum State : int { kSomeBitSet = 0, kAllClear = 1, kUndecided = 2 };

    std::unique_ptr<BYTE[]> m_bytes;  // bit n in byte n / 8, least significant bit first
    WORD m_bitCount;
    WORD m_byteCount;
    int m_state = kAllClear;
};
