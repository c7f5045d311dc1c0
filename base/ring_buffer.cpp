#include "base/ring_buffer.h"

#include <cstring>
#include <new>
#include <string_view>

#include "base/debug_print.h"
#include "platform/win32/text.h"

CRingBuffer::CRingBuffer(int size, const char* name) {
    Allocate(size, name);
}

CRingBuffer::~CRingBuffer() = default;

void CRingBuffer::Allocate(int size, const char* name) {
    // The name first, so that a failed allocation is reported under it.
    SetName(name);
    m_pBuffer.reset();
    if (size > 0) {
        m_pBuffer.reset(new (std::nothrow) BYTE[size]);
    }
    if (size < 0 || (size > 0 && !m_pBuffer)) {
        DebugPrint("%s: ERROR: Unable to allocate memory for ring buffer!", m_szName);
        size = 0;
    }
    m_nAllocatedSize = size;
    m_nCapacity.store(size, std::memory_order_relaxed);
    m_nWritePos.store(0, std::memory_order_relaxed);
    m_nReadPos.store(0, std::memory_order_relaxed);
    m_bStarved.store(false, std::memory_order_relaxed);
    m_bDraining.store(false, std::memory_order_relaxed);
    m_bInputDisabled.store(false, std::memory_order_relaxed);
    m_nMinReadLevel.store(0, std::memory_order_relaxed);
    m_bFullReported = false;
}

int CRingBuffer::FillLevel(int writePos, int readPos, int capacity) const {
    int count = writePos - readPos;
    if (count < 0) {
        count += capacity;
    }
    return count;
}

bool CRingBuffer::Write(const void* data, int length) {
    // The traces below run on the audio path; the disabled one on every refused write.
    if (m_bInputDisabled.load(std::memory_order_relaxed)) {
        DebugPrint("%s: Input disabled ...  Discarding data.", m_szName);
        return true;
    }
    if (length <= 0) {
        return true;
    }
    const int capacity = m_nCapacity.load(std::memory_order_relaxed);
    const int writePos = m_nWritePos.load(std::memory_order_relaxed);
    // Acquire: the consumer has finished copying out everything before this position.
    const int readPos = m_nReadPos.load(std::memory_order_acquire);
    // One byte always stays free, or a full ring would look empty.
    if (length >= capacity - FillLevel(writePos, readPos, capacity)) {
        if (!m_bFullReported) {
            DebugPrint("%sRing Buffer full ... cannot add new packet!", m_szName);
            m_bFullReported = true;
        }
        return true;
    }
    if (m_bFullReported) {
        DebugPrint("%sRing Buffer no longer full ...", m_szName);
        m_bFullReported = false;
    }

    const auto* source = static_cast<const BYTE*>(data);
    BYTE* storage = m_pBuffer.get();
    int newWritePos;
    if (writePos + length <= capacity) {
        std::memcpy(storage + writePos, source, length);
        newWritePos = writePos + length;
        if (newWritePos == capacity) {
            newWritePos = 0;
        }
    } else {
        const int firstPart = capacity - writePos;
        if (firstPart <= 0) {  // the capacity was cut below the write position
            DebugPrint("%s: ERROR: Calculated size to copy is negative (%d <= 0)!!!", m_szName,
                       firstPart);
            return true;
        }
        std::memcpy(storage + writePos, source, firstPart);
        std::memcpy(storage, source + firstPart, length - firstPart);
        newWritePos = length - firstPart;
    }
    m_nWritePos.store(newWritePos, std::memory_order_release);
    return true;
}

void CRingBuffer::Read(void* out, int* length) {
    if (m_bStarved.load(std::memory_order_relaxed)) {
        *length = 0;
        m_bDraining.store(false, std::memory_order_relaxed);
        return;
    }
    const int capacity = m_nCapacity.load(std::memory_order_relaxed);
    // Read position first: a discard may have moved it up to a write position that a
    // later load of the write position can only equal or pass.
    int readPos = m_nReadPos.load(std::memory_order_acquire);
    const int writePos = m_nWritePos.load(std::memory_order_acquire);
    const int count = FillLevel(writePos, readPos, capacity);
    if (count < *length) {
        *length = count;
    }
    if (*length <= 0) {
        *length = 0;
        if (m_bDraining.load(std::memory_order_relaxed)) {
            m_bStarved.store(true, std::memory_order_relaxed);
            m_bDraining.store(false, std::memory_order_relaxed);
        }
        return;
    }

    const int n = *length;
    auto* target = static_cast<BYTE*>(out);
    const BYTE* storage = m_pBuffer.get();
    int newReadPos;
    if (readPos + n <= capacity) {
        std::memcpy(target, storage + readPos, n);
        newReadPos = readPos + n;
        if (newReadPos == capacity) {
            newReadPos = 0;
        }
    } else {
        const int firstPart = capacity - readPos;
        if (firstPart <= 0) {  // the capacity was cut below the read position
            DebugPrint("%s: ERROR: Calculated size to copy is negative (%d <= 0)!!!", m_szName,
                       firstPart);
            *length = 0;
            return;
        }
        std::memcpy(target, storage + readPos, firstPart);
        std::memcpy(target + firstPart, storage, n - firstPart);
        newReadPos = n - firstPart;
    }
    // A discard that moved the position meanwhile stands; a plain store would bring the
    // discarded bytes back.
    m_nReadPos.compare_exchange_strong(readPos, newReadPos, std::memory_order_release,
                                       std::memory_order_relaxed);
}

int CRingBuffer::GetCount() const {
    const int readPos = m_nReadPos.load(std::memory_order_acquire);
    const int writePos = m_nWritePos.load(std::memory_order_acquire);
    return FillLevel(writePos, readPos, m_nCapacity.load(std::memory_order_relaxed));
}

bool CRingBuffer::IsReadable() {
    int readPos = m_nReadPos.load(std::memory_order_acquire);
    const int writePos = m_nWritePos.load(std::memory_order_acquire);
    const int count = FillLevel(writePos, readPos, m_nCapacity.load(std::memory_order_relaxed));
    if (count >= m_nMinReadLevel.load(std::memory_order_relaxed)) {
        return true;
    }
    if (m_bDraining.load(std::memory_order_relaxed)) {
        m_bStarved.store(true, std::memory_order_relaxed);
        m_bDraining.store(false, std::memory_order_relaxed);
        m_nReadPos.compare_exchange_strong(readPos, writePos, std::memory_order_release,
                                           std::memory_order_relaxed);
    }
    return false;
}

void CRingBuffer::MarkEnd() {
    if (m_bStarved.load(std::memory_order_relaxed)) {
        return;
    }
    if (GetCount() == 0) {
        m_bStarved.store(true, std::memory_order_relaxed);
    } else {
        m_bDraining.store(true, std::memory_order_relaxed);
    }
}

void CRingBuffer::ClearStarved() {
    m_bStarved.store(false, std::memory_order_relaxed);
    m_bDraining.store(false, std::memory_order_relaxed);
}

void CRingBuffer::DisableInput() {
    if (m_bInputDisabled.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    m_nReadPos.store(m_nWritePos.load(std::memory_order_acquire), std::memory_order_release);
}

void CRingBuffer::EnableInput() {
    m_bInputDisabled.store(false, std::memory_order_relaxed);
}

void CRingBuffer::SetName(const char* name) {
    const std::string_view text = name != nullptr ? name : "";
    const std::size_t bytes = nubrix::text::PrefixBytesForUnits(text, kMaxNameUnits);
    std::memcpy(m_szName, text.data(), bytes);
    m_szName[bytes] = '\0';
}

void CRingBuffer::SetCapacity(int capacity) {
    m_nCapacity.store(capacity, std::memory_order_relaxed);
}

void CRingBuffer::SetMinReadLevel(int bytes) {
    m_nMinReadLevel.store(bytes, std::memory_order_relaxed);
}
