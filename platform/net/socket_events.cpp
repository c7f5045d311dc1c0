// Event objects for FD_CONNECT: an event is an id in a table; a socket selected on it
// records its connect's outcome when a wait or an enumeration finds the socket
// writable or failed.
#include "platform/net/winsock.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/net/winsock_internal.h"

namespace nubrix::net {

namespace {

// What is known of one socket's connect. NoteConnecting sets connecting, WSAEventSelect sets event
// and selected, RecordConnect turns connecting into a recorded outcome, and WSAEnumNetworkEvents
// hands that out and clears it.
struct SocketRecord {
    WSAEVENT event = WSA_INVALID_EVENT;
    long selected = 0;
    bool connecting = false;
    // While nonzero, a wait on event returns at once.
    long recorded = 0;
    // A WSA number, or 0 for success. It outlives the clearing of recorded, so it counts only
    // together with FD_CONNECT there.
    int connectError = 0;
};

// Not held while a wait blocks, so other threads can connect, select or close meanwhile; what was
// read before the wait has to be checked again after it.
std::mutex g_mutex;
std::unordered_map<SOCKET, SocketRecord> g_sockets;  // guarded by g_mutex
std::unordered_set<WSAEVENT> g_events;               // guarded by g_mutex
// Starts at 1 because id 0 would equal WSA_INVALID_EVENT. Closing an event does not free its id
// for a new one.
std::uintptr_t g_nextEvent = 1;                      // guarded by g_mutex

bool WaitsForConnect(const SocketRecord& record) {
    return record.connecting && (record.selected & FD_CONNECT) != 0 && record.recorded == 0;
}

// Records how the connect on s ended, unless it was recorded or cancelled meanwhile.
void RecordConnect(SOCKET s, int outcome) {
    std::lock_guard lock(g_mutex);
    const auto found = g_sockets.find(s);
    if (found != g_sockets.end() && WaitsForConnect(found->second)) {
        found->second.connecting = false;
        found->second.recorded |= FD_CONNECT;
        found->second.connectError = outcome;
    }
}

// Looks once, without waiting, whether the connect on s has ended.
void PollConnect(SOCKET s) {
    int ready = -1;
    if (bsd::WaitWritable(&s, 1, 0, &ready) == 0 && ready == 0) {
        RecordConnect(s, bsd::ConnectOutcome(s));
    }
}

DWORD WaitFailed(int error) {
    WSASetLastError(error);
    return WSA_WAIT_FAILED;
}

}  // namespace

namespace detail {

// A connect that succeeded at once passes false, which leaves nothing to wait for. The record is
// created if missing, so selecting and connecting can come in either order.
void NoteConnecting(SOCKET s, bool connecting) {
    std::lock_guard lock(g_mutex);
    SocketRecord& record = g_sockets[s];
    record.connecting = connecting;
    record.recorded &= ~FD_CONNECT;
    record.connectError = 0;
}

// Descriptor numbers are reused, so a record left behind would pass its event and outcome to the
// next socket with that number.
void ForgetSocket(SOCKET s) {
    std::lock_guard lock(g_mutex);
    g_sockets.erase(s);
}

}  // namespace detail

WSAEVENT WSACreateEvent() {
    std::lock_guard lock(g_mutex);
    const WSAEVENT event = reinterpret_cast<WSAEVENT>(g_nextEvent++);
    g_events.insert(event);
    return event;
}

BOOL WSACloseEvent(WSAEVENT event) {
    std::lock_guard lock(g_mutex);
    if (g_events.erase(event) == 0) {
        WSASetLastError(WSA_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int WSAEventSelect(SOCKET s, WSAEVENT event, long events) {
    if ((events & ~FD_CONNECT) != 0) {
        return detail::Report(-WSAEINVAL);
    }
    const int check = bsd::CheckSocket(s);
    if (check < 0) {
        return detail::Report(check);
    }
    std::lock_guard lock(g_mutex);
    // With events 0 the selection is cancelled and event is not looked at.
    if (events != 0 && g_events.count(event) == 0) {
        return detail::Report(-WSAEINVAL);
    }
    // A new selection starts with no recorded events, as in Winsock.
    SocketRecord& record = g_sockets[s];
    record.event = events != 0 ? event : WSA_INVALID_EVENT;
    record.selected = events;
    // connecting stays as it is, so a connect begun before the selection is still reported; an
    // outcome not yet fetched is dropped.
    record.recorded = 0;
    return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs,
                               BOOL /*alertable: nothing queues calls*/) {
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || events == nullptr || waitAll) {
        return WaitFailed(WSA_INVALID_PARAMETER);
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == WSA_INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each pass scans the records under the lock, then polls the pending sockets without it. A
    // finished connect is recorded and left for the next scan to find, because the socket may have
    // been closed or selected anew meanwhile.
    for (;;) {
        std::vector<SOCKET> pending;
        {
            std::lock_guard lock(g_mutex);
            // Checks all ids before giving a result, so a closed event fails the call even when
            // another one is already recorded.
            for (DWORD i = 0; i < count; ++i) {
                if (g_events.count(events[i]) == 0) {
                    return WaitFailed(WSA_INVALID_HANDLE);
                }
            }
            // Goes by event first, so the lowest index with a recorded outcome wins.
            for (DWORD i = 0; i < count; ++i) {
                for (const auto& [s, record] : g_sockets) {
                    if (record.event != events[i]) {
                        continue;
                    }
                    if (record.recorded != 0) {
                        return WSA_WAIT_EVENT_0 + i;
                    }
                    if (WaitsForConnect(record)) {
                        pending.push_back(s);
                    }
                }
            }
        }
        int waitMs = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            // A passed deadline gives 0, a look without blocking; the upper limit keeps the cast
            // from turning negative, which WaitWritable takes as no limit.
            waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        int ready = -1;
        // With nothing pending this only sleeps until the deadline, if there is one.
        const int result = bsd::WaitWritable(pending.data(), pending.size(), waitMs, &ready);
        if (result < 0) {
            return WaitFailed(-result);
        }
        if (ready < 0) {
            return WSA_WAIT_TIMEOUT;
        }
        RecordConnect(pending[ready], bsd::ConnectOutcome(pending[ready]));
    }
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS* networkEvents) {
    if (networkEvents == nullptr) {
        return detail::Report(-WSAEFAULT);
    }
    bool pending = false;
    {
        std::lock_guard lock(g_mutex);
        if (event != WSA_INVALID_EVENT && g_events.count(event) == 0) {
            return detail::Report(-WSA_INVALID_HANDLE);
        }
        const auto found = g_sockets.find(s);
        pending = found != g_sockets.end() && WaitsForConnect(found->second);
    }
    if (pending) {
        // Runs between the two locked parts, since RecordConnect takes g_mutex itself and would
        // deadlock.
        PollConnect(s);
    }
    *networkEvents = WSANETWORKEVENTS{};
    std::lock_guard lock(g_mutex);
    const auto found = g_sockets.find(s);
    // A socket never selected or connected has no record; that is no error as long as the
    // descriptor is valid.
    if (found == g_sockets.end()) {
        const int check = bsd::CheckSocket(s);
        return check < 0 ? detail::Report(check) : 0;
    }
    networkEvents->lNetworkEvents = found->second.recorded;
    networkEvents->iErrorCode[FD_CONNECT_BIT] = found->second.connectError;
    // Fetching consumes the outcome, so the next wait does not return for it again.
    found->second.recorded = 0;
    return 0;
}

}  // namespace nubrix::net
