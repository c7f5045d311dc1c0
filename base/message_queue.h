// Messages waiting to go to the server, each taken out as one ready TCP frame.
// Pushes come from the user-interface and the connection thread, serialised by the
// queue's lock; only the connection thread takes messages out (HasMessages,
// PopFramed), enables and clears the queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/win32/types.h"
#include "platform/win32/wake_event.h"

constexpr DWORD MessageIdAndParameter(WORD messageId, WORD parameter) {
    return static_cast<DWORD>(messageId) | (static_cast<DWORD>(parameter) << 16);
}

struct MessageQueueEntry {
    static constexpr DWORD kEmpty = 0xFFFFFFFFu;
    static constexpr DWORD kInlineBytes = 10;  // most messages are this short

    const BYTE* Payload() const { return heapPayload ? heapPayload.get() : inlinePayload; }
    void Release();

    DWORD idAndParameter = kEmpty;  // message id in the low 16 bits, parameter in the high
    DWORD length = 0;
    std::unique_ptr<BYTE[]> heapPayload;  // set only when length > kInlineBytes
    BYTE inlinePayload[kInlineBytes] = {};
};

class CMessageQueue {
public:
    // Holds at most capacity - 1 messages (capacity at least 1). Starts disabled.
    explicit CMessageQueue(WORD capacity);
    ~CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // Copies the message in; dropped silently while disabled, and with a trace when the
    // queue is full (the queued messages are never touched).
    void Push(DWORD idAndParameter, const void* payload, DWORD length);
    bool HasMessages() const;
    // Writes the oldest message as one frame and releases it; returns the frame size, or
    // 0 (the message stays queued) when nothing waits or it needs more than room bytes.
    int PopFramed(BYTE* buffer, int room);
    void Enable();
    // Disables the queue and drops every queued message.
    void Clear();
    // The event set after each message is queued (the reader's wait); null for none.
    // Set while no push runs, or for an event that outlives the queue's pushers.
    void SetWakeEvent(CWakeEvent* event) { m_pWakeEvent.store(event, std::memory_order_release); }

private:
    WORD Next(WORD position) const {
        return static_cast<WORD>(position + 1 == m_nCapacity ? 0 : position + 1);
    }

    // Equal positions mean empty. Each side moves its own position after finishing with
    // the entry, so the other side never sees a half-written or half-released one.
    std::atomic<WORD> m_nReadPos{0};
    std::atomic<WORD> m_nWritePos{0};
    std::atomic<bool> m_bEnabled{false};
    std::atomic<CWakeEvent*> m_pWakeEvent{nullptr};
    std::unique_ptr<MessageQueueEntry[]> m_entries;
    WORD m_nCapacity;
    std::mutex m_lock;  // held by Push, and by Clear so that no push outlives it
};
