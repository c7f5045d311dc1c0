// Shared by the fuzz targets of the server connection's parts: the input is byte 0 the
// protocol state, then records of u16 id, u16 parameter, u16 length and that many payload
// bytes, each handed over in a buffer of exactly that length so that a read past the
// payload is caught. After each record the driven clock moves on by the parameter's low
// 13 bits in milliseconds and the connection thread's pass runs (ProcessTimers), and what
// the pass queued is taken out as the thread would send it; so the timers, the requests
// they send, the download's file writing and the installer start are reached. A record
// whose id has the top bit set is no message but the operator's action on the update
// dialog: parameter bit 0 set, the download decision (bit 1: download); clear, Cancel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "link/client.h"
#include "platform/registry/store.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/time.h"

namespace nubrix::fuzz {

inline void DiscardDebugOutput(const char*, void*) {}

inline std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Once per process: traces go nowhere, downloads and the settings store go to a
// scratch folder of their own and the clock is driven.
inline std::string& ScratchFolder() {
    static std::string folder = "/tmp/nubrix-session-fuzz-XXXXXX";
    return folder;
}

inline void InitializeSessionFuzzing() {
    nubrix::win32::SetDebugOutputSink(&DiscardDebugOutput, nullptr);
    std::string& folder = ScratchFolder();
    if (::mkdtemp(folder.data()) != nullptr) {
        ::setenv("TMPDIR", folder.c_str(), 1);
        nubrix::registry::SetStoreLocation({folder + "/machine", folder + "/user"});
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
    }
    nubrix::win32::DriveTickCount(0x10000);
}

// The pass of the connection thread, then its send: the queue is emptied so that it
// never fills up.
inline void RunPass(CServerConnectionHandler& handler) {
    // The audio path test waits on the clock for a datagram from the server, and no
    // one moves the driven clock meanwhile.
    if (handler.GetSessionState() != SESSION_STATE_AUDIO_PATH_TEST) {
        handler.ProcessTimers();
    }
    CMessageQueue* queue = handler.GetSendQueue();
    std::vector<BYTE> frame(CServerConnectionHandler::kConnectionBufferBytes);
    while (queue->HasMessages() &&
           queue->PopFramed(frame.data(), static_cast<int>(frame.size())) > 0) {
    }
}

// stateOf maps byte 0 to a state of the part; idOf maps a raw id to one of its ids.
template <typename StateOf, typename IdOf>
void RunSessionMessages(const std::uint8_t* data, std::size_t size, StateOf stateOf, IdOf idOf) {
    if (size < 1) {
        return;
    }
    constexpr std::uint16_t kOperatorAction = 0x8000;
    constexpr std::uint16_t kTimeStepMask = 0x1FFF;
    // Each run's download folder has a name of its own: it holds the tick.
    nubrix::win32::AdvanceTickCount(1);
    CClient client;
    CServerConnectionHandler& handler = client.GetServerConnection();
    handler.SetPeerAddress(0x0100007Fu, 1000);
    handler.OnConnected();
    handler.SetSessionState(stateOf(data[0]));
    std::size_t at = 1;
    while (at + 6 <= size) {
        const std::uint16_t rawId = Le16(data + at);
        const std::uint16_t parameter = Le16(data + at + 2);
        std::size_t length = Le16(data + at + 4);
        at += 6;
        length = length < size - at ? length : size - at;
        if ((rawId & kOperatorAction) != 0) {
            if ((parameter & 1) != 0) {
                handler.SetDownloadDecision((parameter & 2) != 0);
            } else {
                handler.Cancel();
            }
        } else {
            std::vector<BYTE> payload(data + at, data + at + length);
            handler.ProcessMessage(idOf(rawId), parameter, payload.data(),
                                   static_cast<int>(payload.size()));
        }
        at += length;
        nubrix::win32::AdvanceTickCount(parameter & kTimeStepMask);
        RunPass(handler);
    }
    handler.OnDisconnected();
}

}  // namespace nubrix::fuzz
