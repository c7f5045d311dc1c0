// Byte ring for 16-bit audio between one producer and one consumer thread, without a
// lock. Write runs on the capture side (transmit ring) or the receive thread (receive
// ring); Read on the encoder or the renderer, audio and driver callbacks included, so
// neither allocates, locks or blocks. The state calls (DisableInput, EnableInput,
// MarkEnd, ClearStarved) may come from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32/types.h"

class CWakeEvent;

class CRingBuffer {
public:
    // Name limit in UTF-16 units; a unit takes at most 3 UTF-8 bytes.
    static constexpr int kMaxNameUnits = 59;
    static constexpr int kMaxNameBytes = kMaxNameUnits * 3;
    // The storage starts on a cache line, so a block's copies do not depend on where the
    // heap happened to put it.
    static constexpr std::size_t kStorageAlignment = 64;

    CRingBuffer(int size, const char* name);
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Not while either side is running: replaces the storage and resets every state.
    void Allocate(int size, const char* name);

    // Stores the whole block or nothing; the outcome shows only in the fill level (and
    // the trace), so the result is always true.
    bool Write(const void* data, int length);
    // Takes up to *length bytes; *length becomes the number taken. The consumer's own.
    void Read(void* out, int* length);

    int GetCount() const;
    // Fill level reached the minimum read level; a draining ring below it starves and
    // drops what it still holds. Called by the consumer.
    bool IsReadable();

    // The producer has ended: the reader takes the rest, then the ring starves.
    void MarkEnd();
    bool IsStarved() const { return m_bStarved.load(std::memory_order_relaxed); }
    void ClearStarved();

    // Refuses writes and drops the contents.
    void DisableInput();
    void EnableInput();

    // Write sets it when a write makes the ring readable, not again before the consumer reads
    // (or finds it unreadable); the state calls set it too. Null: none; detach between writes.
    void SetReadableEvent(CWakeEvent* event);

    // Cut to kMaxNameUnits; it stands in front of the ring's messages.
    void SetName(const char* name);
    const char* GetName() const { return m_szName; }
    // Only while the ring is empty with both positions 0, and at most the allocated size.
    void SetCapacity(int capacity);
    void SetMinReadLevel(int bytes);

private:
    struct CStorageDelete {
        void operator()(BYTE* storage) const {
            ::operator delete[](storage, std::align_val_t{kStorageAlignment});
        }
    };

    // Stream offsets: bytes ever written and taken (or skipped). They only grow, so the
    // fill level is their difference and a drop target is never mistaken for a wrap.
    using Offset = std::uint64_t;

    // The whole algorithm; the inline Write and Read take only the case without a wrap,
    // a drop, a trace or a state change and leave every other case to these.
    bool WriteAll(const void* data, int length);
    void ReadAll(void* out, int* length);
    // After a write, with a readable event attached.
    void SignalIfReadable(CWakeEvent* event, Offset written);

    // Everything before the target is gone for the reader; the reader skips it at its
    // next Read. Any thread; the target only grows.
    void RequestDrop(Offset to);
    // The first offset the reader will deliver, as every thread sees it.
    Offset Start(Offset read) const;
    bool ReadableAt(int count) const;
    // After a state change: the next write that finds the ring readable signals again,
    // and the waiter re-checks now.
    void WakeConsumer();

    // Settings and state that change rarely: every side reads them on every call, so
    // nothing written per block shares their cache line.
    std::unique_ptr<BYTE[], CStorageDelete> m_pBuffer;
    int m_nAllocatedSize = 0;
    std::atomic<int> m_nCapacity{0};
    std::atomic<bool> m_bStarved{false};
    std::atomic<bool> m_bDraining{false};
    std::atomic<bool> m_bInputDisabled{false};
    std::atomic<int> m_nMinReadLevel{0};
    std::atomic<CWakeEvent*> m_pReadableEvent{nullptr};
    std::atomic<Offset> m_nDropTo{0};
    char m_szName[kMaxNameBytes + 1] = {};

    // Set by the producer when it signals, cleared by the consumer when it reads or
    // finds the ring not readable and by the state calls.
    alignas(64) std::atomic<bool> m_bSignalled{false};

    // Each side moves only its own offset, after copying, so the release store publishes
    // the bytes to the acquire load on the other side. A side's position in the storage
    // is its offset less the offset its lap began at, which only a wrap or a drop moves:
    // a block costs one store per side, not two. Each side keeps the other's offset as it last
    // loaded it and loads it again only when that one makes the ring look full or empty: the stale
    // one only understates the room or the bytes there are.
    alignas(64) std::atomic<Offset> m_nWritten{0};
    Offset m_nWriteLap = 0;
    bool m_bFullReported = false;
    Offset m_nReadSeen = 0;
    alignas(64) std::atomic<Offset> m_nRead{0};
    Offset m_nReadLap = 0;
    Offset m_nWrittenSeen = 0;
};

inline bool CRingBuffer::Write(const void* data, int length) {
    const int capacity = m_nCapacity.load(std::memory_order_relaxed);
    const Offset written = m_nWritten.load(std::memory_order_relaxed);
    const int writePos = static_cast<int>(written - m_nWriteLap);
    // The room left before the end of the storage, so the block does not wrap and the
    // lap goes on. Negative when the capacity was cut below it.
    const int before = capacity - writePos;
    if (m_bInputDisabled.load(std::memory_order_relaxed) || m_bFullReported || length <= 0 ||
        length >= before) [[unlikely]] {
        return WriteAll(data, length);
    }
    // One byte always stays free, as in a ring that tells full from empty by its positions.
    if (length >= capacity - static_cast<std::int64_t>(written - m_nReadSeen)) [[unlikely]] {
        // Acquire: the consumer has finished copying out everything before this offset.
        m_nReadSeen = m_nRead.load(std::memory_order_acquire);
        if (length >= capacity - static_cast<std::int64_t>(written - m_nReadSeen)) [[unlikely]] {
            return WriteAll(data, length);
        }
    }
    const Offset nowWritten = written + static_cast<Offset>(length);
    std::memcpy(m_pBuffer.get() + writePos, data, static_cast<std::size_t>(length));
    m_nWritten.store(nowWritten, std::memory_order_release);
    if (CWakeEvent* event = m_pReadableEvent.load(std::memory_order_acquire)) {
        SignalIfReadable(event, nowWritten);
    }
    return true;
}

inline void CRingBuffer::Read(void* out, int* length) {
    const int capacity = m_nCapacity.load(std::memory_order_relaxed);
    const Offset read = m_nRead.load(std::memory_order_relaxed);
    const int readPos = static_cast<int>(read - m_nReadLap);
    int n = *length;
    if (m_bStarved.load(std::memory_order_relaxed) || n <= 0 || n >= capacity - readPos ||
        m_nDropTo.load(std::memory_order_acquire) > read) [[unlikely]] {
        ReadAll(out, length);
        return;
    }
    // Not a difference: a read that took all there was left the cache behind it.
    if (m_nWrittenSeen < read + static_cast<Offset>(n)) {
        // Acquire: the producer has copied in everything before this offset.
        const Offset written = m_nWritten.load(std::memory_order_acquire);
        const Offset count = written - read;
        if (count == 0) [[unlikely]] {
            ReadAll(out, length);
            return;
        }
        // A read that takes it all loads again next time anyway: no store for the cache.
        if (count < static_cast<Offset>(n)) {
            n = static_cast<int>(count);
            *length = n;
        } else if (count > static_cast<Offset>(n)) {
            m_nWrittenSeen = written;
        }
    }
    const Offset nowRead = read + static_cast<Offset>(n);
    std::memcpy(out, m_pBuffer.get() + readPos, static_cast<std::size_t>(n));
    m_nRead.store(nowRead, std::memory_order_release);
    // A consumer that has read will check again before it waits: the next write that
    // finds the ring readable may signal. Only a set flag costs an exchange.
    if (m_bSignalled.load(std::memory_order_relaxed)) {
        m_bSignalled.exchange(false, std::memory_order_acq_rel);
    }
}
