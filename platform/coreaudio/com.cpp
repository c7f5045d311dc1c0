/*
 * Answers the COM calls without any COM state: only creating the device enumerator does work, by
 * asking the current audio backend.
 */
#include "platform/coreaudio/com.h"

#include "platform/coreaudio/audio_backend.h"

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*coInit*/) {
    return S_OK;
}

void CoUninitialize() {}

HRESULT CoCreateInstance(const CLSID& clsid, std::unique_ptr<IMMDeviceEnumerator>* enumerator) {
    if (enumerator == nullptr) {
        return E_POINTER;
    }
    // Cleared first, so a refused class leaves null, not an earlier enumerator.
    enumerator->reset();
    if (!(clsid == CLSID_MMDeviceEnumerator)) {
        return REGDB_E_CLASSNOTREG;
    }
    return nubrix::coreaudio::CurrentAudioBackend()->CreateEnumerator(enumerator);
}
