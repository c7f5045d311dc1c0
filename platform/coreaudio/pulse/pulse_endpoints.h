// The server's sinks and sources as endpoints: every sink renders, every source
// that is not a sink's monitor captures.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>
#include <vector>

#include "platform/coreaudio/audio_types.h"
#include "platform/coreaudio/pulse/pulse_connection.h"

namespace nubrix::coreaudio {

struct PulseEndpoint {
    EDataFlow flow = eRender;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;  // the server's sink or source name
    std::string description;
    pa_sample_spec sampleFormat{};
    pa_channel_map map{};
    pa_cvolume volume{};
};

// With the connection's lock held. Endpoints of one direction (eAll: render first)
// in the server's index order, which stays the same while no device changes.
HRESULT ListPulseEndpoints(const PulseConnection& connection, EDataFlow flow,
                           std::vector<PulseEndpoint>* endpoints);
// With the lock held: the endpoint as it is now; AUDCLNT_E_DEVICE_INVALIDATED when
// it has gone.
HRESULT LookUpPulseEndpoint(const PulseConnection& connection, EDataFlow flow,
                            const std::string& name, PulseEndpoint* endpoint);

}  // namespace nubrix::coreaudio
