#include "base/message_queue.h"

#include <cstdint>
#include <cstring>

#include "base/debug_print.h"
#include "base/tcp_frame.h"

void MessageQueueEntry::Release() {
    // Payload prefers the heap pointer, so one left set would make the entry's next short message
    // show old bytes.
    heapPayload.reset();
    length = 0;
    idAndParameter = kEmpty;
}

CMessageQueue::CMessageQueue(WORD capacity)
    : m_entries(std::make_unique<MessageQueueEntry[]>(capacity)), m_nCapacity(capacity) {}

CMessageQueue::~CMessageQueue() = default;

void CMessageQueue::Push(DWORD idAndParameter, const void* payload, DWORD length) {
    if (!m_bEnabled.load(std::memory_order_relaxed)) {
        return;
    }
    {
        std::lock_guard lock(m_lock);
        // Checked again: a Clear may have run while this push waited for the lock.
        if (!m_bEnabled.load(std::memory_order_relaxed)) {
            return;
        }
        const WORD writePos = m_nWritePos.load(std::memory_order_relaxed);
        const WORD nextPos = Next(writePos);
        if (nextPos != m_nReadPos.load(std::memory_order_acquire)) {
            MessageQueueEntry& entry = m_entries[writePos];
            entry.idAndParameter = idAndParameter;
            entry.length = length;
            BYTE* target = entry.inlinePayload;
            if (length > MessageQueueEntry::kInlineBytes) {
                entry.heapPayload = std::make_unique_for_overwrite<BYTE[]>(length);
                target = entry.heapPayload.get();
            }
            if (length > 0) {
                std::memcpy(target, payload, length);
            }
            m_nWritePos.store(nextPos, std::memory_order_release);
            if (CWakeEvent* event = m_pWakeEvent.load(std::memory_order_acquire)) {
                event->Set();
            }
            return;
        }
    }
    DebugPrint("Message Queue full ... dropping new message (ID: 0x%04X)",
               static_cast<unsigned>(idAndParameter & 0xFFFFu));
}

bool CMessageQueue::HasMessages() const {
    return m_nReadPos.load(std::memory_order_relaxed) !=
           m_nWritePos.load(std::memory_order_acquire);
}

int CMessageQueue::PopFramed(BYTE* buffer, int room) {
    const WORD readPos = m_nReadPos.load(std::memory_order_relaxed);
    if (readPos == m_nWritePos.load(std::memory_order_acquire)) {
        return 0;
    }
    MessageQueueEntry& entry = m_entries[readPos];
    // Summed in 64 bits, since a length near 0xFFFFFFFF would wrap in 32 and seem to fit.
    const std::uint64_t frameSize = std::uint64_t{entry.length} + kFrameOverheadBytes;
    if (room < 0 || static_cast<std::uint64_t>(room) < frameSize) {
        return 0;
    }
    WriteTcpFrame(buffer, static_cast<std::uint16_t>(entry.idAndParameter & 0xFFFFu),
                  static_cast<std::uint16_t>(entry.idAndParameter >> 16), entry.Payload(),
                  entry.length);
    // Must precede the store below: once the read position moves, a push may refill this entry.
    entry.Release();
    m_nReadPos.store(Next(readPos), std::memory_order_release);
    return static_cast<int>(frameSize);
}

void CMessageQueue::Enable() {
    m_bEnabled.store(true, std::memory_order_relaxed);
}

void CMessageQueue::Clear() {
    // Set before locking, so that a push waiting for the lock gives up at its second check.
    m_bEnabled.store(false, std::memory_order_relaxed);
    std::lock_guard lock(m_lock);
    WORD position = m_nReadPos.load(std::memory_order_relaxed);
    const WORD writePos = m_nWritePos.load(std::memory_order_acquire);
    while (position != writePos) {
        m_entries[position].Release();
        position = Next(position);
    }
    m_nReadPos.store(position, std::memory_order_release);
}
