/*
 * Walks once through the receive buffer, validating each frame from header to stop marker before
 * handing it on. Keep-alives and other frames go to separate sink callbacks, and a valid header is
 * announced even when its frame is still incomplete. The unread remainder moves to the front,
 * where the caller appends the next bytes.
 */
#include "link/frame_reader.h"

#include <cstdint>
#include <cstring>

#include "base/debug_filter.h"
#include "base/little_endian.h"
#include "base/tcp_frame.h"
#include "link/connection_thread.h"

int ReadFrames(BYTE* buffer, int count, int bufferSize, const char* name, IFrameSink& sink) {
    int position = 0;
    while (count >= kFrameHeaderBytes) {
        const BYTE* header = buffer + position;
        const std::uint32_t startMarker = LoadLe32(header);
        // Read as signed, so a size with the top bit set turns negative and fails the lower limit
        // below.
        const auto frameSize = static_cast<std::int32_t>(LoadLe32(header + 4));
        const WORD messageId = LoadLe16(header + 12);
        const WORD parameter = LoadLe16(header + 14);
        if (startMarker != kFrameStartMarker) {
            LogError(&g_debugFilter, kConnectionThreadTraceId,
                     "[%s] ***ERROR*** Message Start Marker invalid ... Discarding %d bytes", name,
                     count);
            // Frames handed to the sink earlier in this call stay delivered; only the bytes from
            // here on are lost.
            return 0;
        }
        // The lower limit keeps payloadLength from going negative; the upper one ensures that an
        // incomplete frame can still be completed in the buffer.
        if (frameSize < kFrameOverheadBytes || frameSize > bufferSize) {
            LogError(&g_debugFilter, kConnectionThreadTraceId,
                     "[%s] ***ERROR*** Message size invalid ... Message ID: %d, Message Size: %d, "
                     "Bytes to Process: %d",
                     name, messageId, frameSize, count);
            return 0;
        }
        sink.OnValidHeader();
        if (count < frameSize) {
            break;
        }
        // Example: a frame size of 50 gives a payload of 30 bytes, with the stop marker right
        // behind it.
        const int payloadLength = frameSize - kFrameOverheadBytes;
        const BYTE* payload = header + kFrameHeaderBytes;
        if (LoadLe32(payload + payloadLength) != kFrameStopMarker) {
            LogError(&g_debugFilter, kConnectionThreadTraceId,
                     "[%s] ***ERROR*** Message Stop Marker invalid ... Discarding %d bytes", name,
                     count);
            return 0;
        }
        if (messageId == kKeepAliveMessageId) {
            sink.OnKeepAlive(parameter);
        } else {
            sink.OnFrame(messageId, parameter, payload, payloadLength);
        }
        position += frameSize;
        count -= frameSize;
    }
    // Example: 120 bytes holding frames of 50 and 60 leave position 110 and count 10; those 10
    // bytes move to the front. The ranges can overlap, hence memmove.
    if (count != 0 && position != 0) {
        std::memmove(buffer, buffer + position, static_cast<std::size_t>(count));
    }
    return count;
}
