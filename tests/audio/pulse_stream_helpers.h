// Opening and driving endpoint streams the way the transmit and receive threads do,
// for the tests against a real PulseAudio server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/mmdevice.h"

namespace nubrix::test {

// Generous bounds for audio to pass through a server on a busy machine.
inline constexpr std::chrono::milliseconds kAudioLimit{20000};
// One second, as the audio threads ask.
inline constexpr REFERENCE_TIME kOneSecond = 10'000'000;

// The endpoint of that direction whose friendly name is name, from a new enumerator.
::testing::AssertionResult FindEndpoint(EDataFlow flow, const std::string& name,
                                        std::unique_ptr<IMMDevice>* device);

struct SharedStream {
    std::unique_ptr<IMMDevice> device;  // declared first: it outlives the client
    std::unique_ptr<IAudioClient> client;
    WAVEFORMATEXTENSIBLE format{};
    UINT32 bufferFrames = 0;
};

// Activate, GetMixFormat, Initialize with a 1 s buffer, GetBufferSize.
::testing::AssertionResult OpenSharedStream(IMMDevice& device, SharedStream* stream);
// FindEndpoint, then OpenSharedStream on it; the stream keeps the device.
::testing::AssertionResult OpenEndpointStream(EDataFlow flow, const std::string& name,
                                              SharedStream* stream);

// Distinct samples, none of them zero, so that played or captured audio can be told
// from the silence around it.
std::vector<float> Pattern(std::size_t samples);
std::vector<float> NonZero(const std::vector<float>& samples);

// Queues all samples as the receive thread does (what the buffer has room for, in
// blocks of at most 2048 frames), starting the stream after the first block.
::testing::AssertionResult Play(IAudioClient& client, IAudioRenderClient& render,
                                const std::vector<float>& samples, UINT32 channels);

// Takes packets as the transmit thread does, at most one per poll, until wanted
// samples that are not silence have arrived or the limit passes.
std::vector<float> CaptureNonZero(IAudioCaptureClient& capture, UINT32 channels,
                                  std::size_t wanted);

}  // namespace nubrix::test
