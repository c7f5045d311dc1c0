// The output volume: the level within the configured range, and the stream volume
// fraction it selects within the endpoint's decibel range.
#include <algorithm>

#include "audio/audio_rx_filter.h"

int CAudioRxFilter::SetAudioOutputVolume(int level) {
    const int min = m_nVolumeMin.load(std::memory_order_relaxed);
    const int max = m_nVolumeMax.load(std::memory_order_relaxed);
    DebugPrint("CAudioRxFilter::SetAudioOutputVolume: level: %d, min: %d, max: %d", level, min,
               max);
    if (min != max) {
        if (level < -min) {
            level = -min;
        }
        if (level > max) {
            level = max;
        }
    }
    m_nOutputLevel.store(level, std::memory_order_relaxed);
    DebugPrint("CAudioRxFilter::SetAudioOutputVolume: adjusted level: %d", level);
    {
        // The receive thread computes the fraction itself under this lock when it opens
        // the endpoint; before that there is nothing to store, and a store after the lock
        // would undo the thread's.
        std::lock_guard<std::mutex> lock(m_outputDeviceMutex);
        IMMDevice* device = m_pOutputDevice.get();
        float fraction = m_fOutputVolume.load(std::memory_order_relaxed);
        SetAudioOutputDeviceVolume(device, level, &fraction);
        if (device != nullptr) {
            m_fOutputVolume.store(fraction, std::memory_order_relaxed);
        }
    }
    // The thread sets the stream volume on its next pass, which may be far off.
    m_wakeEvent.Set();
    return 0;
}

HRESULT CAudioRxFilter::SetAudioOutputDeviceVolume(IMMDevice* endpoint, int level,
                                                   float* fraction) {
    DebugPrint("CAudioRxFilter::SetAudioOutputDeviceVolume: level: %d", level);
    if (endpoint == nullptr) {
        return 0;
    }
    std::unique_ptr<IAudioEndpointVolume> volume;
    HRESULT hr = endpoint->Activate(&volume);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioRxFilter::SetAudioOutputDeviceVolume: Unable to activate primary endpoint "
            "volume on output device: 0x%08x",
            static_cast<unsigned>(hr));
        return hr;
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
    hr = volume->GetVolumeRange(&minDb, &maxDb, &stepDb);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioRxFilter::SetAudioOutputDeviceVolume: Unable to get primary volume range: "
            "0x%08x",
            static_cast<unsigned>(hr));
        return hr;
    }
    const int min = m_nVolumeMin.load(std::memory_order_relaxed);
    const int max = m_nVolumeMax.load(std::memory_order_relaxed);
    float value = 1.0f;
    // Without a proper range, or an endpoint range that ends at 0 dB, every level plays
    // at full stream volume; the fraction never leaves 0 to 1.
    if (level != max && min != max && minDb != 0.0f) {
        const float span = static_cast<float>(max - min);
        value = 1.0f - (maxDb - static_cast<float>(level) * (maxDb - minDb) / span) / minDb;
        value = std::clamp(value, 0.0f, 1.0f);
    }
    *fraction = value;
    DebugPrint(
        "CAudioRxFilter::SetAudioOutputDeviceVolume() primary Volume: %d, Minimum: %f, Maximum: "
        "%f, Level: %f",
        level, static_cast<double>(minDb), static_cast<double>(maxDb), static_cast<double>(value));
    return hr;
}
