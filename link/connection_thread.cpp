/*
 * Carries one connection by repeating the same pass over a non-blocking socket: read and cut
 * frames, let the handler run its timers, send what is queued, then check the time-out and the
 * close request. Between passes the thread sleeps until the socket, the wake event or the nearest
 * deadline calls for work. ReadFrames reports frames back through the sink methods, on the same
 * thread and in the middle of a pass. When the loop ends, the socket is closed first and the
 * handler detached after it.
 */
#include "link/connection_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/debug_filter.h"
#include "base/tcp_frame.h"
#include "link/connection_handler.h"
#include "platform/net/wsa_errors.h"
#include "platform/win32/time.h"

CConnectionThread::CConnectionThread(CIpSocket* socket, CConnectionHandler* handler, int bufferSize)
    : m_dwPeerAddress(socket->GetRemoteAddress()),
      m_wPeerPort(socket->GetRemotePort()),
      m_pSocket(socket),
      m_pHandler(handler),
      m_nBufferSize(bufferSize) {}

CConnectionThread::~CConnectionThread() = default;

void CConnectionThread::AttachHandler() {
    m_pHandler->SetPeerAddress(m_dwPeerAddress, m_wPeerPort);
    m_pHandler->OnConnected();
}

void CConnectionThread::DetachHandler() {
    if (m_pHandler != nullptr) {
        // Thread leaves the handler alone after this call, since it releases the threads that wait
        // for the connection to end.
        m_pHandler->OnDisconnected();
    } else {
        LogInfo(&g_debugFilter, kConnectionThreadTraceId,
                "[%s] Connection Thread terminated prior to Connection Handler creation", m_szName);
    }
}

void CConnectionThread::Thread() {
    if (m_pHandler != nullptr) {
        m_debugPrefix.Set(m_pHandler->GetTraceTag().c_str());
    }
    const nubrix::trace::CThreadDebugPrefix prefix(&m_debugPrefix);
    // The address is in network order, so its bytes in memory are already the four numbers in
    // reading order, whatever the byte order of the machine.
    BYTE bytes[4];
    std::memcpy(bytes, &m_dwPeerAddress, sizeof bytes);
    std::snprintf(m_szName, sizeof m_szName, "%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2],
                  bytes[3], m_wPeerPort);
    if (m_pHandler != nullptr) {
        AttachHandler();
    }
    // A buffer that cannot hold the smallest frame is treated like a failed allocation.
    if (m_nBufferSize >= kFrameOverheadBytes) {
        m_receiveBuffer.reset(new (std::nothrow) BYTE[m_nBufferSize]);
        m_sendBuffer.reset(new (std::nothrow) BYTE[m_nBufferSize]);
    }
    // The handler is already attached at this point. Skipping the loop instead of returning lets a
    // failed allocation still close the socket and detach the handler, so that a caller waiting
    // for the connection is released.
    if (!m_receiveBuffer || !m_sendBuffer) {
        m_bEnded.store(true, std::memory_order_release);
    } else {
        m_dwReceiveTimeoutMs = kInitialReceiveTimeoutMs;
        m_receiveTimer.Restart(kInitialReceiveTimeoutMs);
        if (m_pHandler != nullptr) {
            m_keepAliveTimer.Restart(kKeepAliveIntervalMs);
        }
        LogInfo(&g_debugFilter, kConnectionThreadTraceId, "[%s] Connection thread started",
                m_szName);
        m_nBuffered = 0;
        m_bPartlyReceived = false;
        while (!m_bEnded.load(std::memory_order_acquire) && RunPass()) {
            if (m_pHandler != nullptr) {
                m_pHandler->NotifyProgress();
            }
            WaitForWork();
        }
    }
    // Closed before the handler reports the end, so that a thread released by OnDisconnected finds
    // the socket already closed.
    m_pSocket->Close();
    DetachHandler();
    m_receiveBuffer.reset();
    m_sendBuffer.reset();
    LogInfo(&g_debugFilter, kConnectionThreadTraceId, "[%s] Connection thread terminated",
            m_szName);
}

// The smallest of the deadlines limits the wait. With 3000 ms left for receiving, 800 ms to the
// next keep-alive and a handler timer due in 200 ms, it waits at most 200 ms. kNoTimerDue is the
// largest DWORD, so it never shortens the wait.
void CConnectionThread::WaitForWork() {
    CWakeEvent& event = m_pHandler != nullptr ? m_pHandler->GetWakeEvent() : m_ownWakeEvent;
    const int descriptor = m_pSocket->GetDescriptor();
    // A test that drives the clock moves it without waking anyone: its timers are looked
    // at after each short sleep, as when there is nothing to wait on.
    if (nubrix::win32::IsTickCountDriven() || descriptor < 0 || !event.IsValid()) {
        Sleep(m_bPartlyReceived ? kPartialFrameSleepMs : kIdleSleepMs);
        return;
    }
    // The rest of a partial frame, a new frame and the peer's close all make the socket
    // readable; a posted message or a close request sets the event.
    DWORD waitMs = m_receiveTimer.GetRemaining();
    if (m_keepAliveTimer.IsEnabled()) {
        waitMs = std::min(waitMs, m_keepAliveTimer.GetRemaining());
    }
    if (m_pHandler != nullptr) {
        waitMs = std::min(waitMs, m_pHandler->GetTimerWaitMs());
    }
    if (waitMs == 0) {
        return;
    }
    if (!m_wakes.Count(event.Wait(std::chrono::milliseconds(waitMs), descriptor))) {
        // The wait cannot be trusted: sleep as the polling thread did.
        Sleep(kIdleSleepMs);
    }
}

// The order matters. Receiving first lets traffic that is already waiting reset the time-out
// before it is checked. Sending after the handler's timers puts what they queue on the wire in the
// same pass. Looking at the close request last gives messages queued before it one more send.
bool CConnectionThread::RunPass() {
    if (!ReceiveAndParse()) {
        return false;
    }
    if (m_pHandler != nullptr) {
        m_pHandler->ProcessTimers();
        m_pHandler->ProcessIdle();
    }
    PackAndSend();
    if (m_receiveTimer.IsExpired()) {
        LogInfo(&g_debugFilter, kConnectionThreadTraceId,
                "[%s] Closing connection due to communication timeout!", m_szName);
        m_bEnded.store(true, std::memory_order_release);
        return false;
    }
    if (m_pHandler != nullptr && m_pHandler->IsCloseRequested()) {
        LogInfo(&g_debugFilter, kConnectionThreadTraceId,
                "[%s] Closing connection by request of Client Handler !", m_szName);
        return false;
    }
    return true;
}

// Appends to the kept part of an incomplete frame: with 30 bytes kept, 100 new ones make
// ReadFrames look at 130. ReadFrames discards frames larger than the buffer, so an incomplete one
// leaves room for at least one more byte; a read into no room could be taken for the peer's close.
bool CConnectionThread::ReceiveAndParse() {
    const int received =
        m_pSocket->Receive(m_receiveBuffer.get() + m_nBuffered, m_nBufferSize - m_nBuffered);
    // Errors come back as negated Winsock codes. This one only means that nothing has arrived, so
    // the kept bytes and m_bPartlyReceived stay as they are.
    if (received == -WSAEWOULDBLOCK) {
        return true;
    }
    if (received < 0) {
        LogError(&g_debugFilter, kConnectionThreadTraceId,
                 "[%s] ***ERROR*** Socket receive error: %d", m_szName, -received);
        return false;
    }
    if (received == 0) {
        return false;  // the peer closed the connection
    }
    m_bPartlyReceived = false;
    m_nBuffered =
        ReadFrames(m_receiveBuffer.get(), m_nBuffered + received, m_nBufferSize, m_szName, *this);
    if (m_nBuffered != 0) {
        m_bPartlyReceived = true;
    }
    return true;
}

void CConnectionThread::OnValidHeader() {
    m_receiveTimer.Reset();
}

// The parameter is the peer's time-out in milliseconds: once 10000 arrives, ten seconds of silence
// are allowed and SendKeepAlive announces 10000 as well. An unchanged value needs no restart, as
// OnValidHeader resets the timer.
void CConnectionThread::OnKeepAlive(WORD parameter) {
    if (parameter != m_dwReceiveTimeoutMs) {
        m_dwReceiveTimeoutMs = parameter;
        m_receiveTimer.Restart(parameter);
    }
    LogDetail(&g_debugFilter, kConnectionThreadTraceId,
              "[%s] Received Keep Alive ... Auto Disconnect Check Time: %d", m_szName, parameter);
}

void CConnectionThread::OnFrame(WORD messageId, WORD parameter, const BYTE* payload,
                                int payloadLength) {
    if (m_pHandler != nullptr) {
        m_pHandler->ProcessMessage(messageId, parameter, payload, payloadLength);
    }
}

// Packs as many queued frames as fit into one send: with 100000 bytes of room, a frame of 60000
// goes out and a following one of 50000 waits. The queue is asked for anew in each pass because
// the login replaces it. Sent frames reset the keep-alive timer, so a keep-alive is needed only
// when nothing was packed.
void CConnectionThread::PackAndSend() {
    int packed = 0;
    if (m_pHandler != nullptr) {
        CMessageQueue* queue = m_pHandler->GetSendQueue();
        while (queue->HasMessages()) {
            const int frameSize =
                queue->PopFramed(m_sendBuffer.get() + packed, m_nBufferSize - packed);
            if (frameSize == 0) {
                break;  // stays queued for a later pass
            }
            packed += frameSize;
        }
    }
    if (packed > 0) {
        SendPacked(0, packed);
    } else if (m_keepAliveTimer.IsEnabled() && m_keepAliveTimer.IsExpired()) {
        SendKeepAlive();
    }
}

void CConnectionThread::SendPacked(int sent, int length) {
    while (sent < length) {
        const int left = length - sent;
        // The interval counts from the moment of sending, not from when the call returns
        // (by then the peer may already have answered).
        const CElapsedTimer keepAliveBefore = m_keepAliveTimer;
        m_keepAliveTimer.Reset();
        const int result = m_pSocket->Send(m_sendBuffer.get() + sent, left);
        if (result <= 0) {
            m_keepAliveTimer = keepAliveBefore;
        }
        if (result == -WSAEWOULDBLOCK) {
            Sleep(1);
        } else if (result < 0) {
            LogError(&g_debugFilter, kConnectionThreadTraceId,
                     "[%s] ***ERROR*** Socket send failure: %d", m_szName, -result);
            m_bEnded.store(true, std::memory_order_release);
            return;
        } else if (result == 0) {
            LogError(&g_debugFilter, kConnectionThreadTraceId,
                     "[%s] ***ERROR*** Socket send sent zero bytes", m_szName);
        } else {
            // With 1000 bytes left and 400 accepted, the time-out starts afresh and 600 remain.
            // Without the reset a long send could run into the time-out, as no frames are read
            // during it.
            if (result < left) {
                m_receiveTimer.Reset();  // a large transfer in progress counts as traffic
            }
            sent += result;
        }
        // What is still unsent when the peer has fallen silent is dropped; the time-out
        // check of the pass then ends the connection.
        if (sent < length && m_receiveTimer.IsExpired()) {
            return;
        }
    }
}

void CConnectionThread::SendKeepAlive() {
    BYTE* frame = m_sendBuffer.get();
    const int frameSize = static_cast<int>(WriteTcpFrame(
        frame, kKeepAliveMessageId, static_cast<WORD>(m_dwReceiveTimeoutMs), nullptr, 0));
    const CElapsedTimer keepAliveBefore = m_keepAliveTimer;
    m_keepAliveTimer.Reset();  // from the moment of sending, as in SendPacked
    const int result = m_pSocket->Send(frame, frameSize);
    if (result <= 0) {
        // When the socket would block, the timer therefore stays expired and the next pass tries
        // again.
        m_keepAliveTimer = keepAliveBefore;
    }
    if (result > 0) {
        LogInfo(&g_debugFilter, kConnectionThreadTraceId,
                "[%s] Keep Alive message sent to prevent connection timeout!", m_szName);
        if (result < frameSize) {
            // Half a frame would desynchronise the peer's reader: finish it.
            SendPacked(result, frameSize);
        }
    } else if (result == 0) {
        LogError(&g_debugFilter, kConnectionThreadTraceId,
                 "[%s] ***ERROR*** Socket send sent zero bytes", m_szName);
    } else if (result != -WSAEWOULDBLOCK) {
        LogError(&g_debugFilter, kConnectionThreadTraceId,
                 "[%s] ***ERROR*** Socket send failure: %d", m_szName, -result);
        m_bEnded.store(true, std::memory_order_release);
    }
}
