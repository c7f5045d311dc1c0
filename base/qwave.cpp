/*
 * Calls qWAVE through entry points looked up at run time, so a missing DLL only makes adding a
 * flow fail. Objects share one library record, whose mutex covers the live count and the loading
 * and freeing tied to it. Each object keeps its own handle and flow id without a lock, so calls on
 * one object must not overlap.
 */
#include "base/qwave.h"

#include <mutex>

#include "base/debug_print.h"
#include "platform/win32/errors.h"

namespace {

using CreateHandleProc = decltype(&QOSCreateHandle);
using AddSocketToFlowProc = decltype(&QOSAddSocketToFlow);
using RemoveSocketFromFlowProc = decltype(&QOSRemoveSocketFromFlow);
using CloseHandleProc = decltype(&QOSCloseHandle);

// Class-wide. Written only when the live count passes between 0 and 1, so a live
// object reads the entry points without the lock.
struct QwaveLibrary {
    std::mutex mutex;
    int liveCount = 0;
    // Outside LoadLibrary and ReleaseLibrary, non-null means that all four entry points are set,
    // so callers test this field alone.
    HANDLE module = nullptr;
    CreateHandleProc createHandle = nullptr;
    AddSocketToFlowProc addSocketToFlow = nullptr;
    RemoveSocketFromFlowProc removeSocketFromFlow = nullptr;
    CloseHandleProc closeHandle = nullptr;
};

QwaveLibrary g_qwave;

template <typename Proc>
Proc Lookup(const char* name) {
    return reinterpret_cast<Proc>(nubrix::qos::GetQwaveProcAddress(g_qwave.module, name));
}

void ReleaseLibrary() {
    nubrix::qos::FreeQwaveLibrary(g_qwave.module);
    g_qwave.module = nullptr;
    g_qwave.createHandle = nullptr;
    g_qwave.addSocketToFlow = nullptr;
    g_qwave.removeSocketFromFlow = nullptr;
    g_qwave.closeHandle = nullptr;
    DebugPrint("Unloaded QWAVE.DLL ...");
}

void LoadLibrary() {
    g_qwave.module = nubrix::qos::LoadQwaveLibrary();
    if (g_qwave.module == nullptr) {
        return;  // no library: sockets work without flows, and nothing says so
    }
    DebugPrint("Loaded QWAVE.DLL ...");
    g_qwave.createHandle = Lookup<CreateHandleProc>("QOSCreateHandle");
    g_qwave.addSocketToFlow = Lookup<AddSocketToFlowProc>("QOSAddSocketToFlow");
    g_qwave.removeSocketFromFlow = Lookup<RemoveSocketFromFlowProc>("QOSRemoveSocketFromFlow");
    g_qwave.closeHandle = Lookup<CloseHandleProc>("QOSCloseHandle");
    if (g_qwave.createHandle == nullptr || g_qwave.addSocketToFlow == nullptr ||
        g_qwave.removeSocketFromFlow == nullptr || g_qwave.closeHandle == nullptr) {
        DebugPrint(
            "ERROR: QWAVE.DLL entry points missing: QOSCreateHandle %p, QOSAddSocketToFlow %p, "
            "QOSRemoveSocketFromFlow %p, QOSCloseHandle %p",
            reinterpret_cast<void*>(g_qwave.createHandle),
            reinterpret_cast<void*>(g_qwave.addSocketToFlow),
            reinterpret_cast<void*>(g_qwave.removeSocketFromFlow),
            reinterpret_cast<void*>(g_qwave.closeHandle));
        // A library with an entry point missing counts as none. The trace comes first because the
        // release clears the pointers it prints.
        ReleaseLibrary();
    }
}

}  // namespace

CQwave::CQwave() {
    std::lock_guard lock(g_qwave.mutex);
    // After a failed load, later objects do not retry while another object lives; the next try
    // comes when the count rises from 0 again.
    if (++g_qwave.liveCount == 1 && g_qwave.module == nullptr) {
        LoadLibrary();
    }
}

CQwave::~CQwave() {
    // A handle still open here would outlive its object in the library.
    if (m_hQwave != nullptr) {
        RemoveSocketFromFlow();
    }
    // Locked only after the flow is gone: this object still counts until the decrement, so the
    // library stays loaded for the removal above.
    std::lock_guard lock(g_qwave.mutex);
    if (--g_qwave.liveCount == 0 && g_qwave.module != nullptr) {
        ReleaseLibrary();
    }
}

bool CQwave::AddSocketToFlow(nubrix::net::SOCKET socket, const nubrix::net::sockaddr* destination,
                             int trafficType) {
    if (g_qwave.module == nullptr) {
        return false;
    }
    if (m_hQwave == nullptr) {
        const QOS_VERSION version{1, 0};
        if (!g_qwave.createHandle(&version, &m_hQwave)) {
            DebugPrint("**ERROR*** QOSCreateHandle() failed to create (0x%x)", GetLastError());
            m_hQwave = nullptr;
            return false;
        }
    }
    // m_flowId goes in as well as out: 0 asks for a new flow, an id kept from an earlier add names
    // that flow. On failure the handle stays open for the next try, until RemoveSocketFromFlow or
    // the destructor closes it.
    if (!g_qwave.addSocketToFlow(m_hQwave, socket, destination,
                                 static_cast<QOS_TRAFFIC_TYPE>(trafficType), QOS_NON_ADAPTIVE_FLOW,
                                 &m_flowId)) {
        DebugPrint("***ERROR*** QOSAddSocketToFlow() failed to add a flow (0x%x)", GetLastError());
        return false;
    }
    return true;
}

bool CQwave::RemoveSocketFromFlow() {
    if (m_hQwave == nullptr) {
        return false;
    }
    bool removed = false;
    // Without a flow, as after a failed first add, only the handle is closed and the result is
    // false.
    if (m_flowId != 0) {
        removed = g_qwave.removeSocketFromFlow(m_hQwave, nubrix::net::INVALID_SOCKET, m_flowId, 0);
        if (!removed) {
            DebugPrint("***ERROR*** QOSRemoveSocketFromFlow() failed to end a flow (0x%x)",
                       GetLastError());
        }
        // Forgotten even when the removal failed, since the handle it belongs to is closed next.
        m_flowId = 0;
    }
    g_qwave.closeHandle(m_hQwave);
    m_hQwave = nullptr;
    return removed;
}
