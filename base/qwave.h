// Puts a socket into a qWAVE quality-of-service flow. QWAVE.DLL is loaded with the
// first live object and freed with the last; without it sockets simply have no flows.
#pragma once

#include "platform/net/winsock.h"
#include "platform/qos/qos2.h"
#include "platform/win32/handle.h"

class CQwave {
public:
    CQwave();
    ~CQwave();
    CQwave(const CQwave&) = delete;
    CQwave& operator=(const CQwave&) = delete;

    // A non-adaptive flow of trafficType (a QOS_TRAFFIC_TYPE) toward destination.
    bool AddSocketToFlow(nubrix::net::SOCKET socket, const nubrix::net::sockaddr* destination,
                         int trafficType);
    // Ends the flow, if any, and closes the qWAVE handle; true when a flow was removed.
    bool RemoveSocketFromFlow();

private:
    HANDLE m_hQwave = nullptr;
    QOS_FLOWID m_flowId = 0;
};
