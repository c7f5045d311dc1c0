/*
 * Finds an endpoint by name, opens a shared stream on it and moves float samples through it,
 * reporting most failures as assertion results that carry the failing call and its code. A stream
 * has to be opened before Play or CaptureNonZero can use its services. Play starts the client
 * itself, while CaptureNonZero expects it to be running already. Pattern and NonZero belong
 * together: the first never produces a zero, so the second can strip surrounding silence without
 * losing a sample.
 */
#include "tests/audio/pulse_stream_helpers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "audio/device/device_enumeration.h"
#include "platform/coreaudio/com.h"

namespace nubrix::test {

::testing::AssertionResult FindEndpoint(EDataFlow flow, const std::string& name,
                                        std::unique_ptr<IMMDevice>* device) {
    // The enumerator and the collection are both gone when this function returns, so the device
    // handed out has to work without them.
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator);
    if (FAILED(hr)) {
        return ::testing::AssertionFailure() << "CoCreateInstance: " << std::hex << hr;
    }
    std::unique_ptr<IMMDeviceCollection> collection;
    hr = enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection);
    UINT count = 0;
    // The count is asked for only if the enumeration succeeded, as there may be no collection
    // otherwise. The assignment makes hr hold whichever error came first.
    if (FAILED(hr) || FAILED(hr = collection->GetCount(&count))) {
        return ::testing::AssertionFailure() << "enumeration: " << std::hex << hr;
    }
    for (UINT i = 0; i < count; ++i) {
        // An endpoint without a name gives an empty optional, which never equals name. If several
        // share the name, the first one wins.
        if (GetDeviceName(*collection, i) == name) {
            hr = collection->Item(i, device);
            return SUCCEEDED(hr) ? ::testing::AssertionSuccess()
                                 : ::testing::AssertionFailure() << "Item: " << std::hex << hr;
        }
    }
    return ::testing::AssertionFailure() << "no endpoint named " << name;
}

::testing::AssertionResult OpenSharedStream(IMMDevice& device, SharedStream* stream) {
    HRESULT hr = device.Activate(&stream->client);
    if (FAILED(hr)) {
        return ::testing::AssertionFailure() << "Activate: " << std::hex << hr;
    }
    if (FAILED(hr = stream->client->GetMixFormat(&stream->format))) {
        return ::testing::AssertionFailure() << "GetMixFormat: " << std::hex << hr;
    }
    // The mix format is passed back unchanged because it is the one a shared stream accepts here.
    hr = stream->client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0, &stream->format);
    if (FAILED(hr)) {
        return ::testing::AssertionFailure() << "Initialize: " << std::hex << hr;
    }
    if (FAILED(hr = stream->client->GetBufferSize(&stream->bufferFrames))) {
        return ::testing::AssertionFailure() << "GetBufferSize: " << std::hex << hr;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult OpenEndpointStream(EDataFlow flow, const std::string& name,
                                              SharedStream* stream) {
    ::testing::AssertionResult found = FindEndpoint(flow, name, &stream->device);
    // Without this return the line below would dereference a device that was never found.
    if (!found) {
        return found;
    }
    return OpenSharedStream(*stream->device, stream);
}

// Sample 0 is 1/65536, sample 1 is -2/65536 and sample 59999 is -60000/65536, about -0.916. From
// sample 60000 on the sequence repeats exactly, so samples are distinct only in patterns up to
// that length.
std::vector<float> Pattern(std::size_t samples) {
    std::vector<float> pattern(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // Exact in float, alternating in sign, all within (-1, 1).
        const float magnitude = static_cast<float>(i % 60000 + 1) / 65536.0f;
        pattern[i] = i % 2 == 0 ? magnitude : -magnitude;
    }
    return pattern;
}

std::vector<float> NonZero(const std::vector<float>& samples) {
    std::vector<float> kept;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept),
                 [](float s) { return s != 0.0f; });
    return kept;
}

::testing::AssertionResult Play(IAudioClient& client, IAudioRenderClient& render,
                                const std::vector<float>& samples, UINT32 channels) {
    // Samples that do not fill a whole frame are dropped: 9601 stereo samples give 4800 frames.
    const std::size_t frames = samples.size() / channels;
    UINT32 bufferFrames = 0;
    client.GetBufferSize(&bufferFrames);
    std::size_t given = 0;
    bool started = false;
    // The limit covers the whole call, not each block.
    const auto deadline = std::chrono::steady_clock::now() + kAudioLimit;
    while (given < frames) {
        if (std::chrono::steady_clock::now() > deadline) {
            return ::testing::AssertionFailure() << "the buffer never had room";
        }
        UINT32 padding = 0;
        HRESULT hr = client.GetCurrentPadding(&padding);
        if (FAILED(hr)) {
            return ::testing::AssertionFailure() << "GetCurrentPadding: " << std::hex << hr;
        }
        // With an empty 48000-frame buffer and 4800 frames to play, the blocks are 2048, 2048 and
        // 704. The subtraction is unsigned and relies on the padding never exceeding the buffer
        // size.
        const auto block = static_cast<UINT32>(
            std::min<std::size_t>({bufferFrames - padding, frames - given, 2048}));
        // Frames are still left inside the loop, so zero can only mean a full buffer.
        if (block == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        BYTE* data = nullptr;
        if (FAILED(hr = render.GetBuffer(block, &data))) {
            return ::testing::AssertionFailure() << "GetBuffer: " << std::hex << hr;
        }
        // The source offset counts samples but the length counts bytes: 2048 stereo frames are
        // 2048 * 2 * 4 = 16384 bytes.
        std::memcpy(data, samples.data() + given * channels, block * channels * sizeof(float));
        if (FAILED(hr = render.ReleaseBuffer(block, 0))) {
            return ::testing::AssertionFailure() << "ReleaseBuffer: " << std::hex << hr;
        }
        given += block;
        // Starting inside the loop matters when the samples exceed the buffer, which would
        // otherwise never drain. With no samples at all the stream is not started.
        if (!started) {
            if (FAILED(hr = client.Start())) {
                return ::testing::AssertionFailure() << "Start: " << std::hex << hr;
            }
            started = true;
        }
    }
    return ::testing::AssertionSuccess();
}

// The result may be shorter than wanted after a timeout or a failed call, so callers must check
// it. It may also be longer, because packets are taken whole.
std::vector<float> CaptureNonZero(IAudioCaptureClient& capture, UINT32 channels,
                                  std::size_t wanted) {
    std::vector<float> captured;
    const auto deadline = std::chrono::steady_clock::now() + kAudioLimit;
    while (captured.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        UINT32 frames = 0;
        if (FAILED(capture.GetNextPacketSize(&frames))) {
            break;
        }
        if (frames == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        BYTE* data = nullptr;
        DWORD flags = 0;
        if (FAILED(capture.GetBuffer(&data, &frames, &flags, nullptr, nullptr))) {
            break;
        }
        if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) == 0) {
            const auto* samples = reinterpret_cast<const float*>(data);
            for (std::size_t i = 0; i < std::size_t{frames} * channels; ++i) {
                // Zeros are dropped here so that only real audio counts towards wanted.
                if (samples[i] != 0.0f) {
                    captured.push_back(samples[i]);
                }
            }
        }
        if (FAILED(capture.ReleaseBuffer(frames))) {
            break;
        }
    }
    return captured;
}

}  // namespace nubrix::test
