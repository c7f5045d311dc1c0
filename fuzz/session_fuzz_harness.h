// Shared by the fuzz targets of the server connection's parts: the input is byte 0 the
// protocol state, then records of u16 id, u16 parameter, u16 length and that many payload
// bytes, each handed over in a buffer of exactly that length so that a read past the
// payload is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/client.h"
#include "platform/win32/debug_output.h"

namespace nubrix::fuzz {

inline void DiscardDebugOutput(const char*, void*) {}

inline std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// stateOf maps byte 0 to a state of the part; idOf maps a raw id to one of its ids.
template <typename StateOf, typename IdOf>
void RunSessionMessages(const std::uint8_t* data, std::size_t size, StateOf stateOf, IdOf idOf) {
    if (size < 1) {
        return;
    }
    CClient client;
    CServerConnectionHandler& handler = client.GetServerConnection();
    handler.SetPeerAddress(0x0100007Fu, 1000);
    handler.OnConnected();
    handler.SetSessionState(stateOf(data[0]));
    std::size_t at = 1;
    while (at + 6 <= size) {
        const std::uint16_t id = idOf(Le16(data + at));
        const std::uint16_t parameter = Le16(data + at + 2);
        std::size_t length = Le16(data + at + 4);
        at += 6;
        length = length < size - at ? length : size - at;
        std::vector<BYTE> payload(data + at, data + at + length);
        handler.ProcessMessage(id, parameter, payload.data(), static_cast<int>(payload.size()));
        at += length;
    }
    handler.OnDisconnected();
}

}  // namespace nubrix::fuzz
