#include "base/ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "base/debug_print.h"
#include "platform/win32/text.h"
#include "platform/win32/wake_event.h"

CRingBuffer::CRingBuffer(int size, const char* name) {
    Allocate(size, name);
}

CRingBuffer::~CRingBuffer() = default;

void CRingBuffer::Allocate(int size, const char* name) {
    // The name first, so that a failed allocation is reported under it.
    SetName(name);
    m_pBuffer.reset();
    if (size > 0) {
        m_pBuffer.reset(new (std::align_val_t{kStorageAlignment}, std::nothrow) BYTE[size]);
    }
    if (size < 0 || (size > 0 && !m_pBuffer)) {
        DebugPrint("%s: ERROR: Unable to allocate memory for ring buffer!", m_szName);
        size = 0;
    }
    m_nAllocatedSize = size;
    m_nCapacity.store(size, std::memory_order_relaxed);
    m_nWritten.store(0, std::memory_order_relaxed);
    m_nRead.store(0, std::memory_order_relaxed);
    m_nDropTo.store(0, std::memory_order_relaxed);
    m_nWriteLap = 0;
    m_nReadLap = 0;
    m_nReadSeen = 0;
    m_nWrittenSeen = 0;
    m_bStarved.store(false, std::memory_order_relaxed);
    m_bDraining.store(false, std::memory_order_relaxed);
    m_bInputDisabled.store(false, std::memory_order_relaxed);
    m_nMinReadLevel.store(0, std::memory_order_relaxed);
    m_bSignalled.store(false, std::memory_order_relaxed);
    m_bFullReported = false;
}

void CRingBuffer::RequestDrop(Offset to) {
    Offset current = m_nDropTo.load(std::memory_order_relaxed);
    while (current < to && !m_nDropTo.compare_exchange_weak(current, to, std::memory_order_release,
                                                            std::memory_order_relaxed)) {
    }
}

CRingBuffer::Offset CRingBuffer::Start(Offset read) const {
    // Acquire: the drop target was a write offset, so a later load of the write offset
    // can only equal or pass it.
    return std::max(read, m_nDropTo.load(std::memory_order_acquire));
}

bool CRingBuffer::ReadableAt(int count) const {
    return count >= m_nMinReadLevel.load(std::memory_order_relaxed) ||
           (count > 0 && m_bDraining.load(std::memory_order_relaxed));
}

void CRingBuffer::WakeConsumer() {
    // The exchange makes a write that skipped its signal because of the old flag visible
    // to whoever the Set below wakes.
    m_bSignalled.exchange(false, std::memory_order_acq_rel);
    if (CWakeEvent* event = m_pReadableEvent.load(std::memory_order_acquire)) {
        event->Set();
    }
}

bool CRingBuffer::WriteAll(const void* data, int length) {
    // The traces below run on the audio path; the disabled one on every refused write.
    if (m_bInputDisabled.load(std::memory_order_relaxed)) {
        DebugPrint("%s: Input disabled ...  Discarding data.", m_szName);
        return true;
    }
    if (length <= 0) {
        return true;
    }
    const int capacity = m_nCapacity.load(std::memory_order_relaxed);
    const Offset written = m_nWritten.load(std::memory_order_relaxed);
    // Acquire: the consumer has finished copying out everything before this offset. A
    // drop it has not taken yet still holds its bytes: it may be copying them.
    const Offset read = m_nRead.load(std::memory_order_acquire);
    m_nReadSeen = read;
    // One byte always stays free, as in a ring that tells full from empty by its positions.
    if (length >= capacity - static_cast<std::int64_t>(written - read)) {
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
    const int writePos = static_cast<int>(written - m_nWriteLap);
    int nowWritePos = 0;
    if (writePos + length <= capacity) {
        std::memcpy(storage + writePos, source, length);
        nowWritePos = writePos + length == capacity ? 0 : writePos + length;
    } else {
        const int firstPart = capacity - writePos;
        if (firstPart <= 0) {  // the capacity was cut below the write position
            DebugPrint("%s: ERROR: Calculated size to copy is negative (%d <= 0)!!!", m_szName,
                       firstPart);
            return true;
        }
        std::memcpy(storage + writePos, source, firstPart);
        std::memcpy(storage, source + firstPart, length - firstPart);
        nowWritePos = length - firstPart;
    }
    const Offset nowWritten = written + static_cast<Offset>(length);
    m_nWriteLap = nowWritten - static_cast<Offset>(nowWritePos);
    m_nWritten.store(nowWritten, std::memory_order_release);

    if (CWakeEvent* event = m_pReadableEvent.load(std::memory_order_acquire)) {
        SignalIfReadable(event, nowWritten);
    }
    return true;
}

void CRingBuffer::SignalIfReadable(CWakeEvent* event, Offset written) {
    // Acquire, loaded after the copy: the level can only look higher than the reader will
    // find it, at worst one signal too many.
    const Offset read = m_nRead.load(std::memory_order_acquire);
    m_nReadSeen = read;
    if (ReadableAt(static_cast<int>(written - Start(read)))) {
        // An exchange, not a load: either the consumer's clearing exchange comes later and
        // sees this write, or this one sees the flag cleared and signals.
        const bool signalled = m_bSignalled.exchange(true, std::memory_order_acq_rel);
        // A starved ring gives nothing: ClearStarved wakes the consumer instead.
        if (!signalled && !m_bStarved.load(std::memory_order_relaxed)) {
            event->Set();
        }
    }
}

void CRingBuffer::ReadAll(void* out, int* length) {
    if (m_bStarved.load(std::memory_order_relaxed)) {
        *length = 0;
        m_bDraining.store(false, std::memory_order_relaxed);
        return;
    }
    const int capacity = m_nCapacity.load(std::memory_order_relaxed);
    Offset read = m_nRead.load(std::memory_order_relaxed);
    // The drop target before the write offset: the target was a write offset once.
    const Offset dropTo = m_nDropTo.load(std::memory_order_acquire);
    const Offset written = m_nWritten.load(std::memory_order_acquire);
    m_nWrittenSeen = written;
    const Offset readBefore = read;
    int readPos = static_cast<int>(read - m_nReadLap);
    if (dropTo > read) {
        // Less than the capacity: the writer never runs further ahead of this offset.
        const Offset skip = dropTo - read;
        readPos = capacity > 0 ? static_cast<int>((readPos + skip) % capacity) : 0;
        read = dropTo;
    }
    const Offset count = written - read;
    if (count < static_cast<Offset>(std::max(*length, 0))) {
        *length = static_cast<int>(count);
    }
    if (*length > 0) {
        const int n = *length;
        auto* target = static_cast<BYTE*>(out);
        const BYTE* storage = m_pBuffer.get();
        if (readPos + n <= capacity) {
            std::memcpy(target, storage + readPos, n);
            readPos = readPos + n == capacity ? 0 : readPos + n;
            read += static_cast<Offset>(n);
        } else if (const int firstPart = capacity - readPos; firstPart > 0) {
            std::memcpy(target, storage + readPos, firstPart);
            std::memcpy(target + firstPart, storage, n - firstPart);
            readPos = n - firstPart;
            read += static_cast<Offset>(n);
        } else {  // the capacity was cut below the read position
            DebugPrint("%s: ERROR: Calculated size to copy is negative (%d <= 0)!!!", m_szName,
                       firstPart);
            *length = 0;
        }
    } else {
        *length = 0;
        if (m_bDraining.load(std::memory_order_relaxed)) {
            m_bStarved.store(true, std::memory_order_relaxed);
            m_bDraining.store(false, std::memory_order_relaxed);
        }
    }
    m_nReadLap = read - static_cast<Offset>(readPos);
    if (read != readBefore) {
        m_nRead.store(read, std::memory_order_release);
    }
    // A consumer that has read will check again before it waits: the next write that
    // finds the ring readable may signal. Only a set flag costs an exchange.
    if (m_bSignalled.load(std::memory_order_relaxed)) {
        m_bSignalled.exchange(false, std::memory_order_acq_rel);
    }
}

int CRingBuffer::GetCount() const {
    // Read offset, drop target, write offset: each later one can only equal or pass the
    // ones before.
    const Offset start = Start(m_nRead.load(std::memory_order_acquire));
    return static_cast<int>(m_nWritten.load(std::memory_order_acquire) - start);
}

bool CRingBuffer::IsReadable() {
    Offset start = Start(m_nRead.load(std::memory_order_acquire));
    Offset written = m_nWritten.load(std::memory_order_acquire);
    const int minLevel = m_nMinReadLevel.load(std::memory_order_relaxed);
    if (static_cast<int>(written - start) >= minLevel) {
        return true;
    }
    if (m_bSignalled.load(std::memory_order_relaxed)) {
        // Too little after a signal: the next write that makes it readable signals again.
        // The exchange shows every write that did not, so look once more.
        m_bSignalled.exchange(false, std::memory_order_acq_rel);
        start = Start(m_nRead.load(std::memory_order_acquire));
        written = m_nWritten.load(std::memory_order_acquire);
        if (static_cast<int>(written - start) >= minLevel) {
            return true;
        }
    }
    if (m_bDraining.load(std::memory_order_relaxed)) {
        m_bStarved.store(true, std::memory_order_relaxed);
        m_bDraining.store(false, std::memory_order_relaxed);
        RequestDrop(written);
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
    WakeConsumer();
}

void CRingBuffer::ClearStarved() {
    m_bStarved.store(false, std::memory_order_relaxed);
    m_bDraining.store(false, std::memory_order_relaxed);
    WakeConsumer();
}

void CRingBuffer::DisableInput() {
    if (m_bInputDisabled.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    // The reader drops the bytes at its next Read; until then every count leaves them out.
    RequestDrop(m_nWritten.load(std::memory_order_acquire));
    WakeConsumer();
}

void CRingBuffer::EnableInput() {
    m_bInputDisabled.store(false, std::memory_order_relaxed);
    WakeConsumer();
}

void CRingBuffer::SetReadableEvent(CWakeEvent* event) {
    m_pReadableEvent.store(event, std::memory_order_release);
    m_bSignalled.store(false, std::memory_order_relaxed);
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
    WakeConsumer();
}
