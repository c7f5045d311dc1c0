/*
 * Starts the connection thread for a connected socket and then, on that thread, steers each
 * message and each timer pass to the update or the login part. Messages are told apart by their
 * id, timer work by the shared session state. On connecting the base class goes first, on
 * disconnecting last.
 */
#include "link/server_connection_handler.h"

#include <memory>

#include "base/debug_print.h"
#include "link/connection_thread.h"
#include "platform/win32/time.h"

CServerConnectionHandler::CServerConnectionHandler() = default;

CServerConnectionHandler::~CServerConnectionHandler() = default;

bool CServerConnectionHandler::StartConnectionThread(CIpSocket* connectedSocket) {
    auto thread =
        std::make_unique<CConnectionThread>(connectedSocket, this, kConnectionBufferBytes);
    thread->SetAutoDelete();
    // A connection that comes up and ends again between two polls is seen by the count.
    const std::uint32_t ended = GetEndedConnectionCount();
    // On failure the unique_ptr still owns the thread object and deletes it on return.
    if (!thread->Start()) {
        DebugPrint("***ERROR*** Thread failed to start likely due to exhaustion of resources!!!!");
        return false;
    }
    // The running thread owns itself now.
    thread.release();
    // The thread's attach comes within its first steps, before any blocking call.
    while (!IsConnected() && GetEndedConnectionCount() == ended) {
        WaitForProgress(kTimerPollMs);
    }
    return true;
}

void CServerConnectionHandler::OnConnected() {
    CConnectionHandler::OnConnected();
    m_nSessionState.store(SESSION_STATE_COMPATIBILITY_REQUEST);
    CServerConnectionUpdateSubHandler::OnConnected();
    CServerConnectionLoginSubHandler::OnConnected();
}

void CServerConnectionHandler::ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                                              int payloadLength) {
    // Id 9 still goes to the update part, id 10 to the login part.
    if (messageId > kLastUpdateMessageId) {
        CServerConnectionLoginSubHandler::ProcessMessage(messageId, parameter, payload,
                                                         payloadLength);
    } else {
        CServerConnectionUpdateSubHandler::ProcessMessage(messageId, parameter, payload,
                                                          payloadLength);
    }
}

void CServerConnectionHandler::ProcessTimers() {
    const int state = m_nSessionState.load();
    // Has to come before the comparison below: idle is -1 and would otherwise count as an update
    // state.
    if (state == SESSION_STATE_IDLE) {
        return;
    }
    if (state <= SESSION_STATE_BLOCK_WAIT) {
        CServerConnectionUpdateSubHandler::ProcessTimers();
    } else {
        CServerConnectionLoginSubHandler::ProcessTimers();
    }
}

// Must choose the part by the same limits as ProcessTimers, or the thread would sleep by the
// deadline of a part that is not running.
DWORD CServerConnectionHandler::GetTimerWaitMs() const {
    const int state = m_nSessionState.load();
    if (state == SESSION_STATE_IDLE) {
        return kNoTimerDue;
    }
    if (state <= SESSION_STATE_BLOCK_WAIT) {
        return CServerConnectionUpdateSubHandler::GetTimerWaitMs();
    }
    return CServerConnectionLoginSubHandler::GetTimerWaitMs();
}

void CServerConnectionHandler::OnDisconnected() {
    // Both parts clear their state before the base call releases the waits, so WaitForLogin then
    // finds no login marked as successful.
    CServerConnectionUpdateSubHandler::OnDisconnected();
    CServerConnectionLoginSubHandler::OnDisconnected();
    CConnectionHandler::OnDisconnected();
}
