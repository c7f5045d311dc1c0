// qWAVE as the program loads and calls it. The library is built in: a flow marks the
// packets of its sockets with the DSCP qWAVE uses for the traffic type (IP_TOS = DSCP
// << 2) and, where the process may, gives the sockets the matching Linux priority
// (SO_PRIORITY). Only the two traffic types the program uses are known.
#pragma once

#include "platform/net/winsock.h"
#include "platform/win32/handle.h"
#include "platform/win32/types.h"

struct QOS_VERSION {
    WORD MajorVersion;
    WORD MinorVersion;
};

enum QOS_TRAFFIC_TYPE {
    QOSTrafficTypeBestEffort = 0,
    QOSTrafficTypeBackground = 1,
    QOSTrafficTypeExcellentEffort = 2,
    QOSTrafficTypeAudioVideo = 3,  // DSCP 0x28, priority 5
    QOSTrafficTypeVoice = 4,       // DSCP 0x38, priority 6
    QOSTrafficTypeControl = 5,
};

using QOS_FLOWID = ULONG;
constexpr DWORD QOS_NON_ADAPTIVE_FLOW = 0x00000002;

// Each returns FALSE with GetLastError on failure. Version 1.0 only.
BOOL QOSCreateHandle(const QOS_VERSION* version, HANDLE* qosHandle);
// Ends the handle's flows as QOSRemoveSocketFromFlow does.
BOOL QOSCloseHandle(HANDLE qosHandle);
// *flowId 0 starts a new flow and returns its id there; another id adds the socket to
// that flow of the handle. Voice and audio/video only (ERROR_NOT_SUPPORTED otherwise);
// the marking needs no destination, so destination may be null.
BOOL QOSAddSocketToFlow(HANDLE qosHandle, nubrix::net::SOCKET socket,
                        const nubrix::net::sockaddr* destination, QOS_TRAFFIC_TYPE trafficType,
                        DWORD flags, QOS_FLOWID* flowId);
// Takes socket (INVALID_SOCKET: every socket) out of the flow and clears their marking;
// the sockets must still be open. The flow ends with its last socket.
BOOL QOSRemoveSocketFromFlow(HANDLE qosHandle, nubrix::net::SOCKET socket, QOS_FLOWID flowId,
                             DWORD flags);

namespace nubrix::qos {

// GetProcAddress's result: cast back to the entry point's own type before calling.
using QwaveProc = void (*)();

// LoadLibraryW(L"QWAVE.DLL"): the built-in library, counted per load; null only while
// a test has taken the library away.
HANDLE LoadQwaveLibrary();
// GetProcAddress: the entry point of that name, null for one the library lacks.
QwaveProc GetQwaveProcAddress(HANDLE module, const char* name);
BOOL FreeQwaveLibrary(HANDLE module);

// Tests: whether LoadQwaveLibrary finds the library (it does until told otherwise).
void SetQwaveLibraryPresent(bool present);

}  // namespace nubrix::qos
