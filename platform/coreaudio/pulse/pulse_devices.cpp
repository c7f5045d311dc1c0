// The enumerator, its collections and devices for the PulseAudio backend.
#include <vector>

#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/pulse/pulse_objects.h"

namespace nubrix::coreaudio {

namespace {

// Holds one property, the friendly name, as its own copy, so a store stays usable after the device
// that made it is gone.
class PulsePropertyStore final : public IPropertyStore {
public:
    explicit PulsePropertyStore(std::string friendlyName)
        : m_friendlyName(std::move(friendlyName)) {}

    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        // Initialised before the key is compared, so a key other than the friendly name returns
        // S_OK with an empty value. Callers tell the two apart by vt, not by the result.
        PropVariantInit(value);
        if (key == PKEY_Device_FriendlyName) {
            value->vt = VT_LPWSTR;
            value->pwszVal = m_friendlyName;
        }
        return S_OK;
    }

private:
    std::string m_friendlyName;
};

// A snapshot of one endpoint plus a share of the connection. The id and the friendly name are
// answered from the snapshot without asking the server; both Activate calls look the endpoint up
// again.
class PulseDevice final : public IMMDevice {
public:
    PulseDevice(std::shared_ptr<PulseConnection> connection, PulseEndpoint endpoint)
        : m_connection(std::move(connection)), m_endpoint(std::move(endpoint)) {}

    // The prefix carries the direction, so a sink and a source of the same name get different ids:
    // a sink named "usb" becomes "sink/usb", a source "source/usb".
    HRESULT GetId(std::string* id) override {
        if (id == nullptr) {
            return E_POINTER;
        }
        *id = (m_endpoint.flow == eRender ? "sink/" : "source/") + m_endpoint.name;
        return S_OK;
    }

    HRESULT OpenPropertyStore(DWORD /*access*/, std::unique_ptr<IPropertyStore>* store) override {
        if (store == nullptr) {
            return E_POINTER;
        }
        *store = std::make_unique<PulsePropertyStore>(m_endpoint.description);
        return S_OK;
    }

    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override {
        if (client == nullptr) {
            return E_POINTER;
        }
        // Emptied first, so a failed lookup leaves the caller without a client.
        client->reset();
        PulseEndpoint current;
        // The client is built from the state just fetched, not from the snapshot, and only after
        // LookUp has released the loop's lock.
        const HRESULT hr = LookUp(&current);
        if (SUCCEEDED(hr)) {
            *client = MakePulseAudioClient(m_connection, current);
        }
        return hr;
    }

    HRESULT Activate(std::unique_ptr<IAudioEndpointVolume>* volume) override {
        if (volume == nullptr) {
            return E_POINTER;
        }
        volume->reset();
        PulseEndpoint current;
        const HRESULT hr = LookUp(&current);
        if (SUCCEEDED(hr)) {
            *volume = MakePulseEndpointVolume(m_connection, current);
        }
        return hr;
    }

private:
    // The device as it is now: it may have gone since the collection was made.
    HRESULT LookUp(PulseEndpoint* current) {
        // LookUpPulseEndpoint needs this lock. The search goes by direction and name; the index in
        // the snapshot plays no part.
        PulseConnection::Lock lock(*m_connection);
        if (!m_connection->IsAlive()) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        return LookUpPulseEndpoint(*m_connection, m_endpoint.flow, m_endpoint.name, current);
    }

    std::shared_ptr<PulseConnection> m_connection;
    PulseEndpoint m_endpoint;
};

// A fixed list taken at enumeration time: the count and the order stay the same for the life of
// the collection, even if devices come or go meanwhile.
class PulseCollection final : public IMMDeviceCollection {
public:
    PulseCollection(std::shared_ptr<PulseConnection> connection,
                    std::vector<PulseEndpoint> endpoints)
        : m_connection(std::move(connection)), m_endpoints(std::move(endpoints)) {}

    HRESULT GetCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = static_cast<UINT>(m_endpoints.size());
        return S_OK;
    }

    HRESULT Item(UINT index, std::unique_ptr<IMMDevice>* device) override {
        if (device == nullptr) {
            return E_POINTER;
        }
        device->reset();
        // With three endpoints, indexes 0 to 2 are valid and 3 is refused. The device receives a
        // copy of its entry and so does not depend on the collection.
        if (index >= m_endpoints.size()) {
            return E_INVALIDARG;
        }
        *device = std::make_unique<PulseDevice>(m_connection, m_endpoints[index]);
        return S_OK;
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    std::vector<PulseEndpoint> m_endpoints;
};

// Root of the object chain: it passes its share of the connection to each collection, which passes
// it on to the devices and the objects they activate.
class PulseEnumerator final : public IMMDeviceEnumerator {
public:
    explicit PulseEnumerator(std::shared_ptr<PulseConnection> connection)
        : m_connection(std::move(connection)) {}

    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                               std::unique_ptr<IMMDeviceCollection>* devices) override {
        if (devices == nullptr) {
            return E_POINTER;
        }
        devices->reset();
        if (flow != eRender && flow != eCapture && flow != eAll) {
            return E_INVALIDARG;
        }
        // Stays empty when the mask lacks the active state; the caller then gets S_OK and a
        // collection of zero devices, and the server is not asked.
        std::vector<PulseEndpoint> endpoints;
        // Every device the server lists is present and usable: active.
        if ((stateMask & DEVICE_STATE_ACTIVE) != 0) {
            PulseConnection::Lock lock(*m_connection);
            if (!m_connection->IsAlive()) {
                return AUDCLNT_E_SERVICE_NOT_RUNNING;
            }
            const HRESULT hr = ListPulseEndpoints(*m_connection, flow, &endpoints);
            if (FAILED(hr)) {
                return hr;
            }
        }
        *devices = std::make_unique<PulseCollection>(m_connection, std::move(endpoints));
        return S_OK;
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
};

class PulseBackend final : public AudioBackend {
public:
    // Each call opens a connection of its own, so two enumerators share nothing. The output is
    // written only when the connection opened.
    HRESULT CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) override {
        std::shared_ptr<PulseConnection> connection;
        const HRESULT hr = PulseConnection::Open(&connection);
        if (SUCCEEDED(hr)) {
            *enumerator = std::make_unique<PulseEnumerator>(std::move(connection));
        }
        return hr;
    }
};

}  // namespace

std::shared_ptr<AudioBackend> CreatePulseAudioBackend() {
    return std::make_shared<PulseBackend>();
}

}  // namespace nubrix::coreaudio
