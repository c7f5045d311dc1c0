// Endpoint enumeration: the enumerator, a collection of endpoints of one direction,
// one endpoint and its properties. Every object is owned by the std::unique_ptr it
// is handed out in; objects made from another (a device from its collection, a client
// from its device) stay valid after the one that made them is gone.
#pragma once

#include <memory>
#include <string>

#include "platform/coreaudio/audio_types.h"

class IAudioClient;
class IAudioEndpointVolume;

class IPropertyStore {
public:
    virtual ~IPropertyStore() = default;
    virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
};

class IMMDevice {
public:
    virtual ~IMMDevice() = default;
    // Stable for as long as the endpoint exists; differs between endpoints.
    virtual HRESULT GetId(std::string* id) = 0;
    virtual HRESULT OpenPropertyStore(DWORD access, std::unique_ptr<IPropertyStore>* store) = 0;
    // IID_IAudioClient: a new, not yet initialised stream on the endpoint.
    virtual HRESULT Activate(std::unique_ptr<IAudioClient>* client) = 0;
    // IID_IAudioEndpointVolume: the endpoint's own (master) volume.
    virtual HRESULT Activate(std::unique_ptr<IAudioEndpointVolume>* volume) = 0;
};

// A snapshot: the endpoints present when it was made, in a stable order.
class IMMDeviceCollection {
public:
    virtual ~IMMDeviceCollection() = default;
    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT Item(UINT index, std::unique_ptr<IMMDevice>* device) = 0;
};

class IMMDeviceEnumerator {
public:
    virtual ~IMMDeviceEnumerator() = default;
    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                       std::unique_ptr<IMMDeviceCollection>* devices) = 0;
};
