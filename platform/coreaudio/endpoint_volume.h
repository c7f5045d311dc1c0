// The endpoint's master volume: a scalar 0.0 to 1.0 on the system's volume curve,
// and the same level in decibels within the endpoint's range.
#pragma once

#include "platform/coreaudio/audio_types.h"

class IAudioEndpointVolume {
public:
    virtual ~IAudioEndpointVolume() = default;
    virtual HRESULT SetMasterVolumeLevelScalar(float level) = 0;
    virtual HRESULT GetMasterVolumeLevel(float* levelDb) = 0;
    virtual HRESULT GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) = 0;
};
