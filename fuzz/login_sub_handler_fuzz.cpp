// Arbitrary messages into the login part of a server connection, in any protocol
// state. Input: byte 0 the state (9 to 13), then records of u16 id (0-9 moved above 9), u16
// parameter, u16 length and that many payload bytes, handed over in a buffer of exactly
// that length so that a read past the payload is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/client.h"
#include "platform/win32/debug_output.h"

namespace {

void DiscardDebugOutput(const char*, void*) {}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nubrix::win32::SetDebugOutputSink(&DiscardDebugOutput, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    CClient client;
    CServerConnectionHandler& handler = client.GetServerConnection();
    handler.SetPeerAddress(0x0100007Fu, 1000);
    handler.OnConnected();
    handler.SetSessionState(9 + data[0] % 5);
    std::size_t at = 1;
    while (at + 6 <= size) {
        std::uint16_t id = Le16(data + at);
        if (id <= 9) {
            id = static_cast<std::uint16_t>(id + 10);
        }
        const std::uint16_t parameter = Le16(data + at + 2);
        std::size_t length = Le16(data + at + 4);
        at += 6;
        length = length < size - at ? length : size - at;
        std::vector<BYTE> payload(data + at, data + at + length);
        handler.ProcessMessage(id, parameter, payload.data(), static_cast<int>(payload.size()));
        at += length;
    }
    handler.OnDisconnected();
    return 0;
}
