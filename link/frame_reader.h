// Cuts received bytes into TCP frames (layout in base/tcp_frame.h). There is no search
// for the next start marker: a framing error throws away every byte buffered at that
// moment, and the next received bytes are expected to begin with a frame.
#pragma once

#include "platform/win32/types.h"

class IFrameSink {
public:
    // A header with a good start marker and size, before its frame is complete.
    virtual void OnValidHeader() = 0;
    virtual void OnKeepAlive(WORD parameter) = 0;
    // Every other complete frame; payload holds exactly payloadLength bytes.
    virtual void OnFrame(WORD messageId, WORD parameter, const BYTE* payload,
                         int payloadLength) = 0;

protected:
    ~IFrameSink() = default;
};

// Hands every complete frame among the first count bytes of buffer to sink, in order,
// and moves what is left of an incomplete frame to the start of buffer. A frame size
// below 20 or above bufferSize, or a bad start or stop marker, discards all count bytes
// with an error trace that names the connection. Returns the bytes kept.
int ReadFrames(BYTE* buffer, int count, int bufferSize, const char* name, IFrameSink& sink);
