#include "link/connection_handler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/win32/text.h"
#include "platform/win32/time.h"

CConnectionHandler::CConnectionHandler() : m_pSendQueue(&m_sendQueue) {
    m_sendQueue.SetWakeEvent(&m_wakeEvent);
}

CConnectionHandler::~CConnectionHandler() = default;

void CConnectionHandler::OnConnected() {
    const std::uint32_t address = GetPeerAddress();
    BYTE bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);  // network order: first byte first
    char peer[32];
    std::snprintf(peer, sizeof peer, "%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2], bytes[3],
                  GetPeerPort());
    SetName(peer);
    GetSendQueue()->Enable();
    m_bCloseRequested.store(false, std::memory_order_release);
    m_bConnected.store(true, std::memory_order_release);
    NotifyProgress();
}

void CConnectionHandler::OnDisconnected() {
    m_bCloseRequested.store(false, std::memory_order_release);
    GetSendQueue()->Clear();
    // The own queue stays disabled until the next connection enables it.
    m_pSendQueue.store(&m_sendQueue, std::memory_order_release);
    // Before the flag drops: once it has, the owner may destroy this handler, event and
    // all. A waiter that looks between the two sees the end at its next look.
    NotifyProgress();
    // Counted before the flag drops, so a wait that sees "not connected" also sees it.
    m_nEndedConnections.fetch_add(1, std::memory_order_acq_rel);
    m_bConnected.store(false, std::memory_order_release);
}

void CConnectionHandler::SetPeerAddress(std::uint32_t address, std::uint16_t port) {
    m_dwPeerAddress.store(address, std::memory_order_release);
    m_wPeerPort.store(port, std::memory_order_release);
}

void CConnectionHandler::RequestClose() {
    m_nSessionState.store(SESSION_STATE_IDLE, std::memory_order_release);
    m_bCloseRequested.store(true, std::memory_order_release);
    Wake();
}

void CConnectionHandler::WaitForProgress(DWORD limitMs) {
    // The end of a connection is signalled just before it is flagged: a waiter that
    // looked in between sees it this late at most.
    limitMs = std::min(limitMs, kProgressLookMs);
    // A test that drives the clock moves it without waking anyone.
    if (nubrix::win32::IsTickCountDriven()) {
        limitMs = std::min<DWORD>(limitMs, 1);
    }
    m_progressEvent.Wait(std::chrono::milliseconds(limitMs));
}

void CConnectionHandler::CloseAndWait() {
    if (!IsConnected()) {
        return;
    }
    RequestClose();
    while (IsConnected()) {
        WaitForProgress(kTimerPollMs);
    }
}

void CConnectionHandler::SetSendQueue(CMessageQueue* queue) {
    CMessageQueue* previous = GetSendQueue();
    previous->Clear();
    if (previous != &m_sendQueue) {
        previous->SetWakeEvent(nullptr);
    }
    queue->SetWakeEvent(&m_wakeEvent);
    m_pSendQueue.store(queue, std::memory_order_release);
    queue->Enable();
}

void CConnectionHandler::SetName(const char* name) {
    const std::string_view text(name);
    const std::size_t bytes = nubrix::text::PrefixBytesForUnits(text, kNameUnits);
    // The buffer leaves 60 bytes for text. 20 units of valid UTF-8 need at most 20 * 3 = 60, so
    // the second limit cuts only malformed text.
    const std::size_t kept = bytes < sizeof m_szName - 1 ? bytes : sizeof m_szName - 1;
    std::memcpy(m_szName, text.data(), kept);
    m_szName[kept] = '\0';
}
