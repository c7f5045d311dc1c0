// Byte ring for 16-bit audio between one producer and one consumer thread, without a
// lock. Write runs on the capture side (transmit ring) or the receive thread (receive
// ring); Read on the encoder or the renderer, audio and driver callbacks included, so
// neither allocates, locks or blocks. The state calls (DisableInput, EnableInput,
// MarkEnd, ClearStarved) may come from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/win32/types.h"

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
    // Takes up to *length bytes; *length becomes the number taken.
    void Read(void* out, int* length);

    int GetCount() const;
    // Fill level reached the minimum read level; a draining ring below it starves and
    // drops what it still holds.
    bool IsReadable();

    // The producer has ended: the reader takes the rest, then the ring starves.
    void MarkEnd();
    bool IsStarved() const { return m_bStarved.load(std::memory_order_relaxed); }
    void ClearStarved();

    // Refuses writes and drops the contents.
    void DisableInput();
    void EnableInput();

    // Cut to kMaxNameUnits; it stands in front of the ring's messages.
    void SetName(const char* name);
    const char* GetName() const { return m_szName; }
    // Only while the ring is empty with both positions 0, and at most the allocated size.
    void SetCapacity(int capacity);
    void SetMinReadLevel(int bytes);

private:
    int FillLevel(int writePos, int readPos, int capacity) const;

    char m_szName[kMaxNameBytes + 1] = {};
    std::unique_ptr<BYTE[]> m_pBuffer;
    // Each side moves its own position after copying, so the release store publishes
    // the bytes to the acquire load on the other side. DisableInput also moves the read
    // position, from outside the consumer.
    std::atomic<int> m_nWritePos{0};
    std::atomic<int> m_nReadPos{0};
    int m_nAllocatedSize = 0;
    std::atomic<int> m_nCapacity{0};
    std::atomic<bool> m_bStarved{false};
    std::atomic<bool> m_bDraining{false};
    std::atomic<bool> m_bInputDisabled{false};
    std::atomic<int> m_nMinReadLevel{0};
    bool m_bFullReported = false;  // the producer's own
};
