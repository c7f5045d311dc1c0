/*
 * Lays out one message front to back in the caller's buffer; a 5-byte payload gives size 25 and
 * puts the stop marker at offset 21.
 */
#include "base/tcp_frame.h"

#include <cstring>

#include "base/little_endian.h"

std::uint32_t WriteTcpFrame(std::uint8_t* out, std::uint16_t messageId, std::uint16_t parameter,
                            const void* payload, std::uint32_t payloadLength) {
    const std::uint32_t frameSize = FrameSizeForPayload(payloadLength);
    StoreLe32(out + 0, kFrameStartMarker);
    StoreLe32(out + 4, frameSize);
    StoreLe32(out + 8, 0);
    StoreLe16(out + 12, messageId);
    StoreLe16(out + 14, parameter);
    // A message without payload may pass a null pointer, which memcpy must not get.
    if (payloadLength > 0) {
        std::memcpy(out + kFrameHeaderBytes, payload, payloadLength);
    }
    StoreLe32(out + kFrameHeaderBytes + payloadLength, kFrameStopMarker);
    return frameSize;
}
