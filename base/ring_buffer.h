// Byte ring for 16-bit audio between one producer and one consumer thread, without a
// lock. Write runs on the capture side (transmit ring) or the receive thread (receive
// ring); Read on the encoder or the renderer, audio and driver callbacks included, so
// neither allocates, locks or blocks. The state calls (DisableInput, EnableInput,
// MarkEnd, ClearStarved) may come from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win32/types.h"

class CWakeEvent;

class CRingBuffer {
public:
    // Name limit in UTF-16 units; a unit takes at most 3 UTF-8 bytes.
    static constexpr int kMaxNameUnits = 59;
    static constexpr int kMaxNameBytes = kMaxNameUnits * 3;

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
    // Stream offsets: bytes ever written and taken (or skipped). They only grow, so the
    // fill level is their difference and a drop target is never mistaken for a wrap.
    using Offset = std::uint64_t;

    // Everything before the target is gone for the reader; the reader skips it at its
    // next Read. Any thread; the target only grows.
    void RequestDrop(Offset to);
    // The first offset the reader will deliver, as every thread sees it.
    Offset Start(Offset read) const;
    bool ReadableAt(int count) const;
    // After a state change: the next write that finds the ring readable signals again,
    // and the waiter re-checks now.
    void WakeConsumer();

    char m_szName[kMaxNameBytes + 1] = {};
    std::unique_ptr<BYTE[]> m_pBuffer;
    int m_nAllocatedSize = 0;
    std::atomic<int> m_nCapacity{0};
    std::atomic<bool> m_bStarved{false};
    std::atomic<bool> m_bDraining{false};
    std::atomic<bool> m_bInputDisabled{false};
    std::atomic<int> m_nMinReadLevel{0};
    std::atomic<CWakeEvent*> m_pReadableEvent{nullptr};
    // Set by the producer when it signals, cleared by the consumer when it reads or
    // finds the ring not readable and by the state calls.
    std::atomic<bool> m_bSignalled{false};
    std::atomic<Offset> m_nDropTo{0};

    // Each side moves only its own offset, after copying, so the release store publishes
    // the bytes to the acquire load on the other side; the positions in the storage are
    // each side's private ones.
    alignas(64) std::atomic<Offset> m_nWritten{0};
    int m_nWritePos = 0;
    bool m_bFullReported = false;
    alignas(64) std::atomic<Offset> m_nRead{0};
    int m_nReadPos = 0;
};
