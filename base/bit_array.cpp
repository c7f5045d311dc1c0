/*
 * Packs bits into bytes and caches whether all of them are clear. Setting a bit settles the
 * answer, clearing one leaves it open, and the next query then scans the bytes and stores what it
 * finds.
 */
#include "base/bit_array.h"

CBitArray::CBitArray(WORD bitCount)
    : m_bitCount(bitCount), m_byteCount(static_cast<WORD>((bitCount + 7u) / 8u)) {
    // With a bit count of 0 there is no array, and the range checks below keep it from being
    // touched.
    if (m_byteCount != 0) {
        m_bytes = std::make_unique<BYTE[]>(m_byteCount);  // zeroed
    }
}

void CBitArray::SetBit(WORD n) {
    if (n < m_bitCount) {
        m_bytes[n / 8] |= static_cast<BYTE>(1u << (n % 8));
        m_state = kSomeBitSet;
    }
}

void CBitArray::ClearBit(WORD n) {
    if (m_state != kAllClear && n < m_bitCount) {
        m_bytes[n / 8] &= static_cast<BYTE>(~(1u << (n % 8)));
        m_state = kUndecided;
    }
}

bool CBitArray::IsAllClear() {
    if (m_state == kUndecided) {
        m_state = kAllClear;
        for (WORD i = 0; i < m_byteCount; ++i) {
            if (m_bytes[i] != 0) {
                m_state = kSomeBitSet;
                break;
            }
        }
    }
    return m_state == kAllClear;
}
