// Which audio system stands behind the endpoint interfaces. Chosen at run time for
// the whole process: PulseAudio unless a test installs its scripted backend.
#pragma once

#include <memory>

#include "platform/coreaudio/mmdevice.h"

namespace nubrix::coreaudio {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual HRESULT CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) = 0;
};

// Objects already handed out keep the backend that made them; null restores the
// default.
void SetAudioBackend(std::shared_ptr<AudioBackend> backend);
std::shared_ptr<AudioBackend> CurrentAudioBackend();

std::shared_ptr<AudioBackend> CreatePulseAudioBackend();

}  // namespace nubrix::coreaudio
