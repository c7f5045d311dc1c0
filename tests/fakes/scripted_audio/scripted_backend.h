// A backend whose endpoints, formats and captured audio a test scripts, and which
// records what is played. Runs without any audio server. One lock guards all of it,
// audio calls included: it stands in for devices in tests, never in the program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/audio_backend.h"

namespace nubrix::coreaudio {

struct ScriptedEndpoint {
    std::string id;
    EDataFlow flow = eRender;
    // Nothing: the friendly-name property holds no text.
    std::optional<std::string> friendlyName;
    std::uint16_t channels = 2;
    std::uint32_t rate = 48000;
    float minDb = -65.25f;
    float maxDb = 0.0f;
    float incrementDb = 0.03125f;
    // What the calls on this endpoint return instead of succeeding.
    HRESULT itemResult = S_OK;  // IMMDeviceCollection::Item
    HRESULT idResult = S_OK;
    HRESULT propertyStoreResult = S_OK;
    HRESULT friendlyNameResult = S_OK;  // IPropertyStore::GetValue
    HRESULT activateResult = S_OK;
};

class ScriptedAudioBackend final : public AudioBackend {
public:
    ScriptedAudioBackend();
    ~ScriptedAudioBackend() override;

    HRESULT CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) override;

    // Endpoints are listed in the order they were added.
    void AddEndpoint(ScriptedEndpoint endpoint);
    // The endpoint is no longer listed; calls on streams opened on it fail with
    // AUDCLNT_E_DEVICE_INVALIDATED.
    void RemoveEndpoint(const std::string& id);

    // Results of CoCreateInstance, EnumAudioEndpoints and GetCount (S_OK: succeed).
    void SetCreateEnumeratorResult(HRESULT hr);
    void SetEnumAudioEndpointsResult(HRESULT hr);
    void SetGetCountResult(HRESULT hr);
    // What IAudioClient::SetEventHandle returns instead of succeeding (E_NOTIMPL: a
    // backend whose capture streams cannot signal).
    void SetEventHandleResult(HRESULT hr);

    // One capture packet of interleaved samples (whole frames), handed to a started
    // capture stream on the endpoint in the order queued; it sets the event of each
    // such stream that has one.
    void QueueCapturePacket(const std::string& id, std::vector<float> samples, DWORD flags = 0);
    // Interleaved samples released on render streams of the endpoint, in order. A
    // started stream plays what it is given at once; a stopped one keeps it queued
    // (its padding) until Start.
    std::vector<float> PlayedSamples(const std::string& id) const;
    float MasterVolumeScalar(const std::string& id) const;
    // The channel volumes of the endpoint's most recent stream; empty when none.
    std::vector<float> ChannelVolumes(const std::string& id) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Makes a new scripted backend the one in use and returns it; SetAudioBackend(nullptr)
// puts the default back.
std::shared_ptr<ScriptedAudioBackend> InstallScriptedAudioBackend();

}  // namespace nubrix::coreaudio
