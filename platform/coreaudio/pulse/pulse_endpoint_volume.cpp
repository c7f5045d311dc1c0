// The master volume of a sink or source. The scalar is the server's own volume
// scale (100 % = 1.0), which is already shaped for the ear; decibels are the
// server's conversion of it.
#include <algorithm>
#include <cmath>

#include "platform/coreaudio/pulse/pulse_objects.h"

namespace nubrix::coreaudio {

namespace {

// The range reported: 0 dB at 100 % down to the level of a 1 % setting, in the
// hundred steps of a volume slider.
constexpr float kMaxDb = 0.0f;
constexpr int kVolumeSteps = 100;

// The integer division gives 65536 / 100 = 655, and the server's cubic scale turns that into about
// -120 dB.
float MinDb() {
    return static_cast<float>(pa_sw_volume_to_dB(PA_VOLUME_NORM / kVolumeSteps));
}

// Result slot for one request. It starts at 0, so it reads as a failure unless the server's
// acknowledgement says otherwise.
struct Ack {
    int success = 0;
};

void OnAck(pa_context* /*context*/, int success, void* userdata) {
    static_cast<Ack*>(userdata)->success = success;
}

// Setting and reading take the loop's lock and ask the server; the range is computed locally. The
// endpoint kept here serves for its name, direction and channel count, never for its volume, which
// may be out of date.
class PulseEndpointVolume final : public IAudioEndpointVolume {
public:
    PulseEndpointVolume(std::shared_ptr<PulseConnection> connection, PulseEndpoint endpoint)
        : m_connection(std::move(connection)), m_endpoint(std::move(endpoint)) {}

    HRESULT SetMasterVolumeLevelScalar(float level) override {
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        // All channels get the same value, so a left/right balance set elsewhere is evened out. A
        // level of 0.5 becomes 32768 of 65536.
        pa_cvolume volume;
        pa_cvolume_set(&volume, m_endpoint.sampleFormat.channels,
                       static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM)));
        PulseConnection::Lock lock(*m_connection);
        if (!m_connection->IsAlive()) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        Ack ack;
        const char* name = m_endpoint.name.c_str();
        pa_context* context = m_connection->Context();
        pa_operation* operation =
            m_endpoint.flow == eRender
                ? pa_context_set_sink_volume_by_name(context, name, &volume, &OnAck, &ack)
                : pa_context_set_source_volume_by_name(context, name, &volume, &OnAck, &ack);
        // Complete must come before ack is read, because OnAck fills it on the loop thread during
        // the wait.
        if (!m_connection->Complete(operation)) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        return ack.success != 0 ? S_OK : m_connection->LastError();
    }

    HRESULT GetMasterVolumeLevel(float* levelDb) override {
        if (levelDb == nullptr) {
            return E_POINTER;
        }
        PulseEndpoint current;
        {
            // The lock covers only the lookup; current is a copy and can be read after the
            // release.
            PulseConnection::Lock lock(*m_connection);
            if (!m_connection->IsAlive()) {
                return AUDCLNT_E_SERVICE_NOT_RUNNING;
            }
            const HRESULT hr =
                LookUpPulseEndpoint(*m_connection, m_endpoint.flow, m_endpoint.name, &current);
            if (FAILED(hr)) {
                return hr;
            }
        }
        // The loudest channel stands for the whole: 100 % left and 50 % right report 0 dB, and 50
        // % on both about -18 dB. The clamp lifts a zero volume to MinDb() and lowers settings
        // above 100 % to 0 dB.
        const double db = pa_sw_volume_to_dB(pa_cvolume_max(&current.volume));
        *levelDb = std::clamp(static_cast<float>(db), MinDb(), kMaxDb);
        return S_OK;
    }

    // With a minimum of about -120 dB, the hundred steps are about 1.2 dB each.
    HRESULT GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) override {
        if (minDb == nullptr || maxDb == nullptr || incrementDb == nullptr) {
            return E_POINTER;
        }
        *minDb = MinDb();
        *maxDb = kMaxDb;
        *incrementDb = (kMaxDb - MinDb()) / kVolumeSteps;
        return S_OK;
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    PulseEndpoint m_endpoint;
};

}  // namespace

std::unique_ptr<IAudioEndpointVolume> MakePulseEndpointVolume(
    std::shared_ptr<PulseConnection> connection, const PulseEndpoint& endpoint) {
    return std::make_unique<PulseEndpointVolume>(std::move(connection), endpoint);
}

}  // namespace nubrix::coreaudio
