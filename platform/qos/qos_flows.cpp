// Flows are ids in a table of handles; marking a flow's socket is all a flow does.
#include "platform/qos/qos2.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/net/bsd.h"
#include "platform/win32/errors.h"

namespace {

using nubrix::net::SOCKET;
using nubrix::net::bsd::Option;

// The pair of values Mark writes to a socket; {0, 0} is the cleared state that Unmark writes.
struct Marking {
    int typeOfService;
    int priority;
};

// qWAVE's DSCP for the type, in the TOS byte; Linux priorities 6 and 5 are the
// interactive classes that Wi-Fi maps to its voice and video queues.
bool MarkingFor(QOS_TRAFFIC_TYPE type, Marking* marking) {
    // DSCP fills the upper six bits of the byte, so voice gives 0x38 << 2 = 0xE0 and audio/video
    // 0x28 << 2 = 0xA0, with the low two bits 0.
    switch (type) {
        case QOSTrafficTypeVoice:
            *marking = Marking{0x38 << 2, 6};
            return true;
        case QOSTrafficTypeAudioVideo:
            *marking = Marking{0x28 << 2, 5};
            return true;
        // *marking stays unset here, so a caller may read it only after true.
        default:
            return false;
    }
}

// The type is fixed when the flow starts. A socket added twice is listed twice, and removal takes
// out every match.
struct Flow {
    QOS_TRAFFIC_TYPE type;
    std::vector<SOCKET> sockets;
};

std::mutex g_mutex;
// handle -> flow id -> flow; all guarded by g_mutex.
std::map<std::uintptr_t, std::map<QOS_FLOWID, Flow>> g_handles;
// Both counters start at 1 because 0 has a meaning of its own: a null handle, and a *flowId that
// asks for a new flow. They are advanced under g_mutex.
std::uintptr_t g_nextHandle = 1;
QOS_FLOWID g_nextFlow = 1;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::uintptr_t Id(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// Where the process may not set the priority, the DSCP alone marks the packets.
int Mark(SOCKET socket, const Marking& marking) {
    // Only this result decides success; that of the priority call is dropped on purpose.
    const int result =
        nubrix::net::bsd::SetOption(socket, Option::kTypeOfService, marking.typeOfService);
    if (result == 0) {
        nubrix::net::bsd::SetOption(socket, Option::kPriority, marking.priority);
    }
    return result;
}

void Unmark(SOCKET socket) {
    Mark(socket, Marking{0, 0});
}

}  // namespace

BOOL QOSCreateHandle(const QOS_VERSION* version, HANDLE* qosHandle) {
    if (version == nullptr || qosHandle == nullptr || version->MajorVersion != 1 ||
        version->MinorVersion != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(g_mutex);
    const std::uintptr_t id = g_nextHandle++;
    // operator[] inserts an empty flow map, and that entry is what makes the handle valid in the
    // other calls.
    g_handles[id];
    *qosHandle = reinterpret_cast<HANDLE>(id);
    return TRUE;
}

BOOL QOSCloseHandle(HANDLE qosHandle) {
    std::lock_guard lock(g_mutex);
    const auto found = g_handles.find(Id(qosHandle));
    if (found == g_handles.end()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Sockets are unmarked before the erase because the table holds the only list of them. A
    // socket that cannot be unmarked does not stop the rest.
    for (const auto& [id, flow] : found->second) {
        for (SOCKET socket : flow.sockets) {
            Unmark(socket);
        }
    }
    g_handles.erase(found);
    return TRUE;
}

BOOL QOSAddSocketToFlow(HANDLE qosHandle, SOCKET socket,
                        const nubrix::net::sockaddr* /*destination: marking needs none*/,
                        QOS_TRAFFIC_TYPE trafficType, DWORD /*flags*/, QOS_FLOWID* flowId) {
    if (flowId == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Marking marking;
    if (!MarkingFor(trafficType, &marking)) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    std::lock_guard lock(g_mutex);
    const auto handle = g_handles.find(Id(qosHandle));
    if (handle == g_handles.end()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The flow must belong to this handle and carry the same type, since all its sockets share one
    // marking. This is checked before Mark, so a refused socket keeps its old marking.
    if (*flowId != 0) {
        const auto flow = handle->second.find(*flowId);
        if (flow == handle->second.end() || flow->second.type != trafficType) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    // Marking comes before any change to the table: on failure no empty flow is left behind and
    // *flowId is still 0.
    const int result = Mark(socket, marking);
    if (result < 0) {
        // SetOption reports failure as a negative error number, so -5 becomes the last error 5.
        return Fail(static_cast<DWORD>(-result));
    }
    if (*flowId == 0) {
        *flowId = g_nextFlow++;
        handle->second[*flowId] = Flow{trafficType, {}};
    }
    handle->second[*flowId].sockets.push_back(socket);
    return TRUE;
}

BOOL QOSRemoveSocketFromFlow(HANDLE qosHandle, SOCKET socket, QOS_FLOWID flowId, DWORD /*flags*/) {
    std::lock_guard lock(g_mutex);
    const auto handle = g_handles.find(Id(qosHandle));
    if (handle == g_handles.end()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const auto flow = handle->second.find(flowId);
    if (flow == handle->second.end()) {
        return Fail(ERROR_NOT_FOUND);
    }
    std::vector<SOCKET>& sockets = flow->second.sockets;
    bool removed = false;
    // erase returns the element after the removed one, so only the branch that keeps a socket
    // advances the iterator.
    for (auto it = sockets.begin(); it != sockets.end();) {
        if (socket == nubrix::net::INVALID_SOCKET || *it == socket) {
            Unmark(*it);
            it = sockets.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed) {
        return Fail(ERROR_NOT_FOUND);
    }
    // Once its last socket is gone the id is unknown: adding to it again gives
    // ERROR_INVALID_PARAMETER.
    if (sockets.empty()) {
        handle->second.erase(flow);
    }
    return TRUE;
}
