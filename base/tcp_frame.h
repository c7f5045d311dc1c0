// The frame that carries every message to and from the intercom server over TCP.
// All integers are little-endian:
//
//   offset            width  field
//   0                 u32    start marker 0xFF00AA55 (bytes 55 AA 00 FF)
//   4                 u32    total frame size = payload length + 20
//   8                 u32    reserved, sent as 0, ignored on receipt
//   12                u16    message id
//   14                u16    parameter
//   16                n      payload
//   16 + n            u32    stop marker 0x55AA00FF (bytes FF 00 AA 55)
//
// The keep-alive is id 0xFFFF without payload; its parameter is the sender's receive
// time-out in milliseconds.
#pragma once

#include <cstdint>

constexpr std::uint32_t kFrameStartMarker = 0xFF00AA55u;
constexpr std::uint32_t kFrameStopMarker = 0x55AA00FFu;
constexpr int kFrameHeaderBytes = 16;
constexpr int kFrameOverheadBytes = 20;  // header and stop marker
constexpr std::uint16_t kKeepAliveMessageId = 0xFFFF;

constexpr std::uint32_t FrameSizeForPayload(std::uint32_t payloadLength) {
    return payloadLength + kFrameOverheadBytes;
}

// Writes one whole frame (FrameSizeForPayload(payloadLength) bytes) at out and returns
// its size. The caller has checked the room.
std::uint32_t WriteTcpFrame(std::uint8_t* out, std::uint16_t messageId, std::uint16_t parameter,
                            const void* payload, std::uint32_t payloadLength);
