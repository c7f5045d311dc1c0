// A shared-mode stream on one endpoint and the services it hands out. Samples are
// interleaved 32-bit floats in the mix format.
//
// GetBuffer, ReleaseBuffer, GetNextPacketSize and GetCurrentPadding are called on
// audio threads: they never allocate, lock or wait (the scripted test backend
// excepted). Once the endpoint or the audio service is gone, every call on an
// initialised stream returns AUDCLNT_E_DEVICE_INVALIDATED.
#pragma once

#include <memory>

#include "platform/coreaudio/audio_types.h"

class CWakeEvent;

class IAudioCaptureClient {
public:
    virtual ~IAudioCaptureClient() = default;
    // The frames of the next packet; 0 when none waits.
    virtual HRESULT GetNextPacketSize(UINT32* frames) = 0;
    // The next packet; AUDCLNT_S_BUFFER_EMPTY with 0 frames when none waits. The
    // positions may be null.
    virtual HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                              UINT64* qpcPosition) = 0;
    // 0 keeps the packet for the next GetBuffer; otherwise all of its frames.
    virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
};

class IAudioRenderClient {
public:
    virtual ~IAudioRenderClient() = default;
    // Room for frames contiguous frames; at most the buffer size minus the padding.
    virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
    // Queues the first frames of the room for playing; AUDCLNT_BUFFERFLAGS_SILENT
    // queues silence instead of what was written.
    virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};

// The stream's own volume, one linear factor 0.0 to 1.0 per channel.
class IChannelAudioVolume {
public:
    virtual ~IChannelAudioVolume() = default;
    virtual HRESULT GetChannelCount(UINT32* count) = 0;
    virtual HRESULT SetChannelVolume(UINT32 index, float level) = 0;
    virtual HRESULT GetChannelVolume(UINT32 index, float* level) = 0;
};

class IAudioClient {
public:
    virtual ~IAudioClient() = default;
    virtual HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE* format) = 0;
    // Shared mode, no flags, the mix format; the buffer holds bufferDuration (at
    // least 10 ms, at most 2 s); periodicity is ignored.
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags,
                               REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                               const WAVEFORMATEXTENSIBLE* format) = 0;
    virtual HRESULT GetBufferSize(UINT32* frames) = 0;
    // Render: frames queued and not yet played. Capture: frames waiting to be read.
    virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
    virtual HRESULT Start() = 0;
    // S_FALSE when the stream was not started.
    virtual HRESULT Stop() = 0;
    // AUDCLNT_E_WRONG_ENDPOINT_TYPE for a service of the other direction.
    virtual HRESULT GetService(std::unique_ptr<IAudioCaptureClient>* service) = 0;
    virtual HRESULT GetService(std::unique_ptr<IAudioRenderClient>* service) = 0;
    virtual HRESULT GetService(std::unique_ptr<IChannelAudioVolume>* service) = 0;
    // Capture: the stream sets event each time a packet becomes ready for GetBuffer,
    // from any thread and without blocking, as a Windows endpoint sets its event handle.
    // One set may stand for several packets and sets may be spurious, so the reader
    // drains with GetNextPacketSize after each wake; packets already waiting when it is
    // called set it at once. It is also set when the stream becomes invalid, so that a
    // waiting reader sees the failure. Called after Initialize; null stops the
    // signalling, and once it returns the stream no longer touches the old event.
    // E_NOTIMPL when the backend cannot signal: its reader polls instead.
    virtual HRESULT SetEventHandle(CWakeEvent* event) {
        (void)event;
        return E_NOTIMPL;
    }
    // Capture, with an event handle: from now on a ready packet sets the event only once
    // at least frames wait to be read in all, so that a reader that needs a whole codec
    // frame wakes once for it; 0 or 1 sets it for every packet. A stream that becomes
    // invalid still sets it. Any thread, no lock, no allocation: a reader may call it
    // before each wait. E_NOTIMPL where the backend sets the event for every packet.
    virtual HRESULT SetEventThreshold(UINT32 frames) {
        (void)frames;
        return E_NOTIMPL;
    }
};
