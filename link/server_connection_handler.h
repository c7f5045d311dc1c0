// The protocol end of an interface client's connection to the intercom server: the
// update part runs first on every connection, the login part follows, both over one
// shared connection handler. Starts the connection thread and routes each message and
// each pass to the part that owns it.
#pragma once

#include "base/ip_socket.h"
#include "link/server_connection_login_sub_handler.h"
#include "link/server_connection_update_sub_handler.h"
#include "platform/win32/types.h"

class CServerConnectionHandler : public CServerConnectionLoginSubHandler,
                                 public CServerConnectionUpdateSubHandler {
public:
    static constexpr int kConnectionBufferBytes = 100000;
    // Ids up to this one belong to the update part.
    static constexpr WORD kLastUpdateMessageId = 9;

    CServerConnectionHandler();
    ~CServerConnectionHandler() override;

    // User-interface thread, right after the socket has connected. True once the thread
    // has attached (or has already ended the connection again); false when it could not
    // be started.
    bool StartConnectionThread(CIpSocket* connectedSocket);

    void OnConnected() override;
    void ProcessMessage(WORD messageId, WORD parameter, const BYTE* payload,
                        int payloadLength) override;
    void ProcessTimers() override;
    DWORD GetTimerWaitMs() const override;
    void OnDisconnected() override;
};
