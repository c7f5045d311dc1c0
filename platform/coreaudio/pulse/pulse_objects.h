// Factories for the endpoint objects of the PulseAudio backend.
#pragma once

#include <memory>

#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/endpoint_volume.h"
#include "platform/coreaudio/pulse/pulse_connection.h"
#include "platform/coreaudio/pulse/pulse_endpoints.h"

namespace nubrix::coreaudio {

// The client shares ownership of the connection. PulseDevice passes the endpoint as looked up just
// before.
std::unique_ptr<IAudioClient> MakePulseAudioClient(std::shared_ptr<PulseConnection> connection,
                                                   const PulseEndpoint& endpoint);
// Making the object sends no request, so a lost server shows up only in its later calls.
std::unique_ptr<IAudioEndpointVolume> MakePulseEndpointVolume(
    std::shared_ptr<PulseConnection> connection, const PulseEndpoint& endpoint);

}  // namespace nubrix::coreaudio
