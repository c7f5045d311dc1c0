// An audio backend for long benchmark runs: capture endpoints deliver a tone (or
// silence) at the wall clock's pace in 10 ms packets, render endpoints consume what is
// queued at the same pace and keep only counters. Memory stays bounded however long it
// runs, and no call locks: each stream is used by the one thread that opened it. The
// scripted test backend records everything and serialises all calls behind one lock,
// which suits tests but not hundreds of streams for minutes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "platform/coreaudio/audio_backend.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/endpoint_volume.h"

namespace nubrix::bench {

struct PacedEndpoint {
    std::string id;
    EDataFlow flow = eRender;
    std::string friendlyName;
    std::uint16_t channels = 1;
    // A capture packet is rate / 100 frames in whole numbers: 480 at 48000, 441 at 44100.
    std::uint32_t rate = 48000;
    // Capture only: a tone, otherwise digital silence. Whole hertz, so that one second
    // holds whole periods and loops without a seam.
    bool tone = true;
    std::uint32_t toneHz = 440;
};

// What outlives the streams of an endpoint: the backend, its devices and their clients share one
// through shared_ptr. The counters are atomic so that another thread can read them while a
// stream's thread adds to them; they are relaxed, so a reader must not expect two of them to match
// at one instant.
struct PacedEndpointState {
    PacedEndpoint config;
    std::atomic<float> masterScalar{1.0f};
    // Render: frames released, and releases whose first channel reached the tone's level.
    std::atomic<std::uint64_t> renderedFrames{0};
    std::atomic<std::uint64_t> loudReleases{0};
    // Render: frames of the loud releases and the sign changes of their first channel
    // within each release, so that the frequency played is crossings * rate / 2 / frames.
    std::atomic<std::uint64_t> loudFrames{0};
    // A 440 Hz tone changes sign about 880 times in 48000 loud frames, and 880 * 48000 / 2 / 48000
    // gives 440 back.
    std::atomic<std::uint64_t> loudCrossings{0};
    // Capture: frames delivered, and one second of the tone at the endpoint's rate
    // (whole periods), shared between endpoints of one rate and tone so that no sample is computed
    // on the audio threads.
    std::atomic<std::uint64_t> capturedFrames{0};
    // Null for render endpoints and for silent capture endpoints; the capture client then writes
    // zeros.
    std::shared_ptr<const std::vector<float>> toneSecond;
};

namespace paced_detail {

using Clock = std::chrono::steady_clock;
// REFERENCE_TIME counts units of 100 ns.
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// Counts whole frames from the start instead of adding up intervals, so rounding never
// accumulates: 25 ms at 48000 is 1200 frames. The 64-bit product has room for about 106 hours of
// running at 48000.
inline std::uint64_t FramesSince(Clock::time_point start, std::uint32_t rate) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return static_cast<std::uint64_t>(ns) * rate / 1'000'000'000u;
}

// State of one initialised client, shared with the services made from it. Nothing here is atomic
// or locked, so the client and its services must all be used on one thread. No timer drives it:
// each call works out from the clock how far the device has got.
struct Stream {
    std::shared_ptr<PacedEndpointState> endpoint;
    std::uint32_t bufferFrames = 0;
    bool started = false;
    Clock::time_point start;
    // Interleaved samples for bufferFrames frames, allocated once at Initialize. It serves as the
    // packet handed to a capture reader or as the space a render writer fills, so its contents
    // last only until the next use.
    std::vector<float> room;
    // Stored and read back by ChannelVolume; the samples are not scaled by them.
    std::vector<float> volumes;
    // Capture: frames handed out so far and the packet held.
    std::uint64_t position = 0;
    // Not zero while a reader has a packet from GetBuffer.
    std::uint32_t held = 0;
    // Render: frames written, frames the device has consumed, the clock's last count.
    std::uint64_t written = 0;
    std::uint64_t consumed = 0;
    std::uint64_t clockFrames = 0;

    std::uint32_t Channels() const { return endpoint->config.channels; }
    std::uint32_t PacketFrames() const { return endpoint->config.rate / 100; }

    // Frames captured but not yet handed out, 0 while stopped. With a buffer of 960, position 480
    // and 2000 frames elapsed, 1520 would be waiting, so position jumps to 1040 and 960 are left.
    std::uint64_t CaptureWaiting() {
        if (!started) {
            return 0;
        }
        const std::uint64_t now = FramesSince(start, endpoint->config.rate);
        // An overrun drops the oldest audio, as a device does.
        if (now - position > bufferFrames) {
            position = now - bufferFrames;
        }
        return now - position;
    }

    // Brings the device up to date and returns the frames still queued. While stopped nothing is
    // consumed, so frames written before Start stay queued.
    std::uint32_t RenderPadding() {
        if (started) {
            const std::uint64_t now = FramesSince(start, endpoint->config.rate);
            // Capping at written means time spent with an empty queue is not owed later: with 960
            // written, 480 consumed and 960 more frames elapsed, consumed stops at 960, and the
            // next frames written play from the present.
            consumed = std::min(written, consumed + (now - clockFrames));
            clockFrames = now;
        }
        return static_cast<std::uint32_t>(written - consumed);
    }
};

class CaptureClient final : public IAudioCaptureClient {
public:
    explicit CaptureClient(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {}

    // Offers whole packets only: at 48000, 479 waiting frames give 0 and 700 give 480.
    HRESULT GetNextPacketSize(UINT32* frames) override {
        *frames =
            m_stream->CaptureWaiting() >= m_stream->PacketFrames() ? m_stream->PacketFrames() : 0;
        return S_OK;
    }

    HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                      UINT64* qpcPosition) override {
        Stream& s = *m_stream;
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        // One packet may be out at a time, because the next one would overwrite the same room.
        if (s.held != 0) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        if (s.CaptureWaiting() < s.PacketFrames()) {
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        // The packet fits in room because Initialize makes the buffer at least 10 ms long.
        const std::uint32_t count = s.PacketFrames();
        const std::uint32_t channels = s.Channels();
        const std::vector<float>* tone = s.endpoint->toneSecond.get();
        for (std::uint32_t i = 0; i < count; ++i) {
            // Indexing by stream position keeps the phase continuous from packet to packet; at
            // 48000, position 48000 wraps to sample 0. An overrun moves position, so the tone then
            // jumps.
            const float value = tone != nullptr ? (*tone)[(s.position + i) % tone->size()] : 0.0f;
            for (std::uint32_t c = 0; c < channels; ++c) {
                s.room[i * channels + c] = value;
            }
        }
        *data = reinterpret_cast<BYTE*>(s.room.data());
        *frames = count;
        if (devicePosition != nullptr) {
            *devicePosition = s.position;
        }
        if (qpcPosition != nullptr) {
            *qpcPosition = 0;
        }
        s.held = count;
        return S_OK;
    }

    // The reader's position moves on here and not in GetBuffer. A packet cannot be released in
    // part: with 480 held, 200 is refused.
    HRESULT ReleaseBuffer(UINT32 frames) override {
        Stream& s = *m_stream;
        if (s.held == 0) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        if (frames != 0 && frames != s.held) {
            return AUDCLNT_E_INVALID_SIZE;
        }
        if (frames != 0) {
            s.position += frames;
            s.endpoint->capturedFrames.fetch_add(frames, std::memory_order_relaxed);
            s.held = 0;
        }
        return S_OK;
    }

private:
    std::shared_ptr<Stream> m_stream;
};

// Accepts frames into the queue by count alone; the samples are examined at release and then
// forgotten. The space check assumes a single render client writes to the stream, as m_reserved
// belongs to this object and not to the stream.
class RenderClient final : public IAudioRenderClient {
public:
    explicit RenderClient(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {}

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override {
        *data = nullptr;
        // With a buffer of 960 and 700 queued, 260 frames can be reserved and 261 are refused.
        if (frames > m_stream->bufferFrames - m_stream->RenderPadding()) {
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        }
        // Sets the limit for the next ReleaseBuffer; a second GetBuffer replaces it rather than
        // adding to it.
        m_reserved = frames;
        if (frames != 0) {
            *data = reinterpret_cast<BYTE*>(m_stream->room.data());
        }
        return S_OK;
    }

    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override {
        // Fewer frames than reserved may be released, and the rest of the reservation lapses.
        if (frames > m_reserved) {
            return m_reserved == 0 ? AUDCLNT_E_OUT_OF_ORDER : AUDCLNT_E_INVALID_SIZE;
        }
        Stream& s = *m_stream;
        // A silent release leaves room unspecified, so its samples must not be measured; its
        // frames are still queued and counted below.
        if (frames != 0 && (flags & AUDCLNT_BUFFERFLAGS_SILENT) == 0) {
            float peak = 0.0f;
            for (UINT32 i = 0; i < frames; ++i) {
                peak = std::max(peak, std::fabs(s.room[i * s.Channels()]));
            }
            // The generated tone peaks at 0.4, so this tells it from silence and still counts it
            // when turned down to a little over a quarter.
            if (peak > 0.1f) {
                std::uint64_t crossings = 0;
                for (UINT32 i = 1; i < frames; ++i) {
                    // Zero counts as positive, so -0.1, 0, 0.1 is one change and not two. A change
                    // that falls between two releases is missed.
                    crossings += (s.room[(i - 1) * s.Channels()] < 0.0f) !=
                                 (s.room[i * s.Channels()] < 0.0f);
                }
                s.endpoint->loudReleases.fetch_add(1, std::memory_order_relaxed);
                s.endpoint->loudFrames.fetch_add(frames, std::memory_order_relaxed);
                s.endpoint->loudCrossings.fetch_add(crossings, std::memory_order_relaxed);
            }
        }
        s.written += frames;
        s.endpoint->renderedFrames.fetch_add(frames, std::memory_order_relaxed);
        m_reserved = 0;
        return S_OK;
    }

private:
    std::shared_ptr<Stream> m_stream;
    UINT32 m_reserved = 0;
};

class ChannelVolume final : public IChannelAudioVolume {
public:
    explicit ChannelVolume(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {}

    HRESULT GetChannelCount(UINT32* count) override {
        *count = m_stream->Channels();
        return S_OK;
    }
    HRESULT SetChannelVolume(UINT32 index, float level) override {
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (index >= m_stream->Channels() || !(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        m_stream->volumes[index] = level;
        return S_OK;
    }
    HRESULT GetChannelVolume(UINT32 index, float* level) override {
        if (index >= m_stream->Channels()) {
            return E_INVALIDARG;
        }
        *level = m_stream->volumes[index];
        return S_OK;
    }

private:
    std::shared_ptr<Stream> m_stream;
};

// Holds a Stream once Initialize has succeeded; until then the calls that need one return
// AUDCLNT_E_NOT_INITIALIZED. Each client has its own stream, while several clients of one endpoint
// add to the same counters.
class AudioClient final : public IAudioClient {
public:
    explicit AudioClient(std::shared_ptr<PacedEndpointState> endpoint)
        : m_endpoint(std::move(endpoint)) {}

    HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE* format) override {
        *format = MakeFloatMixFormat(m_endpoint->config.channels, m_endpoint->config.rate);
        return S_OK;
    }

    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                       REFERENCE_TIME /*periodicity*/,
                       const WAVEFORMATEXTENSIBLE* format) override {
        if (m_stream) {
            return AUDCLNT_E_ALREADY_INITIALIZED;
        }
        const PacedEndpoint& config = m_endpoint->config;
        // Only shared mode without stream flags is offered, and the format must match the
        // endpoint's channels and rate exactly, because nothing here converts samples.
        if (mode != AUDCLNT_SHAREMODE_SHARED || streamFlags != 0 || format == nullptr ||
            !IsFloatFormat(*format) || format->Format.nChannels != config.channels ||
            format->Format.nSamplesPerSec != config.rate) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        if (bufferDuration > 2 * kUnitsPerSecond) {
            return AUDCLNT_E_BUFFER_SIZE_ERROR;
        }
        // A shorter request, zero included, is raised to 10 ms so that one capture packet always
        // fits.
        const REFERENCE_TIME duration = std::max(bufferDuration, kUnitsPerSecond / 100);
        auto stream = std::make_shared<Stream>();
        stream->endpoint = m_endpoint;
        // Rounds up to whole frames: 10 ms at 11025 is 110.25 frames and gives 111.
        stream->bufferFrames = static_cast<std::uint32_t>(
            (duration * config.rate + kUnitsPerSecond - 1) / kUnitsPerSecond);
        stream->room.resize(std::size_t{stream->bufferFrames} * config.channels);
        stream->volumes.assign(config.channels, 1.0f);
        // Stored last, so a refused call leaves the client uninitialised and Initialize can be
        // tried again.
        m_stream = std::move(stream);
        return S_OK;
    }

    HRESULT GetBufferSize(UINT32* frames) override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        *frames = m_stream->bufferFrames;
        return S_OK;
    }

    // For capture this counts every waiting frame, so it may be a partial packet such as 700,
    // unlike GetNextPacketSize.
    HRESULT GetCurrentPadding(UINT32* frames) override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        *frames = m_endpoint->config.flow == eRender
                      ? m_stream->RenderPadding()
                      : static_cast<UINT32>(m_stream->CaptureWaiting());
        return S_OK;
    }

    HRESULT Start() override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (m_stream->started) {
            return AUDCLNT_E_NOT_STOPPED;
        }
        m_stream->started = true;
        // Time restarts from zero, so position and clockFrames must as well: a clockFrames left
        // from the previous run would exceed the new count and wrap the unsigned subtraction in
        // RenderPadding. written and consumed are kept, so frames queued while stopped are played.
        m_stream->start = Clock::now();
        m_stream->position = 0;
        m_stream->clockFrames = 0;
        return S_OK;
    }

    HRESULT Stop() override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (!m_stream->started) {
            return S_FALSE;
        }
        // Settles what was played up to now while started is still true; otherwise the frames
        // consumed since the last call would count as queued after the stop.
        m_stream->RenderPadding();
        m_stream->started = false;
        return S_OK;
    }

    HRESULT GetService(std::unique_ptr<IAudioCaptureClient>* service) override {
        return Make<CaptureClient>(service, eCapture);
    }
    HRESULT GetService(std::unique_ptr<IAudioRenderClient>* service) override {
        return Make<RenderClient>(service, eRender);
    }
    HRESULT GetService(std::unique_ptr<IChannelAudioVolume>* service) override {
        return Make<ChannelVolume>(service, eAll);
    }

private:
    // Shared by the GetService overloads: Interface is deduced from the caller's pointer and
    // Service names the class to build. eAll means that either direction will do. The service
    // shares ownership of the stream, so it stays usable after the client is destroyed.
    template <typename Service, typename Interface>
    HRESULT Make(std::unique_ptr<Interface>* service, EDataFlow flow) {
        // Cleared first, so a failed call leaves the caller with a null pointer.
        service->reset();
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (flow != eAll && flow != m_endpoint->config.flow) {
            return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
        }
        *service = std::make_unique<Service>(m_stream);
        return S_OK;
    }

    std::shared_ptr<PacedEndpointState> m_endpoint;
    std::shared_ptr<Stream> m_stream;
};

class EndpointVolume final : public IAudioEndpointVolume {
public:
    explicit EndpointVolume(std::shared_ptr<PacedEndpointState> endpoint)
        : m_endpoint(std::move(endpoint)) {}

    HRESULT SetMasterVolumeLevelScalar(float level) override {
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        // Kept on the endpoint, so each volume object opened for it sees the same level. Rendered
        // samples are not scaled by it.
        m_endpoint->masterScalar.store(level, std::memory_order_relaxed);
        return S_OK;
    }
    // Maps the scalar to decibels in a straight line over the range that GetVolumeRange reports: 1
    // gives 0 dB, 0.5 gives -32.625 dB and 0 gives -65.25 dB.
    HRESULT GetMasterVolumeLevel(float* levelDb) override {
        *levelDb = -65.25f + m_endpoint->masterScalar.load(std::memory_order_relaxed) * 65.25f;
        return S_OK;
    }
    HRESULT GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) override {
        *minDb = -65.25f;
        *maxDb = 0.0f;
        *incrementDb = 0.03125f;
        return S_OK;
    }

private:
    std::shared_ptr<PacedEndpointState> m_endpoint;
};

class PropertyStore final : public IPropertyStore {
public:
    explicit PropertyStore(std::shared_ptr<PacedEndpointState> endpoint)
        : m_endpoint(std::move(endpoint)) {}

    // A key other than the friendly name succeeds with the value left as PropVariantInit set it,
    // so callers must check vt.
    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        PropVariantInit(value);
        if (key == PKEY_Device_FriendlyName) {
            value->vt = VT_LPWSTR;
            value->pwszVal = m_endpoint->config.friendlyName;
        }
        return S_OK;
    }

private:
    std::shared_ptr<PacedEndpointState> m_endpoint;
};

class Device final : public IMMDevice {
public:
    explicit Device(std::shared_ptr<PacedEndpointState> endpoint)
        : m_endpoint(std::move(endpoint)) {}

    HRESULT GetId(std::string* id) override {
        *id = m_endpoint->config.id;
        return S_OK;
    }
    HRESULT OpenPropertyStore(DWORD /*access*/, std::unique_ptr<IPropertyStore>* store) override {
        *store = std::make_unique<PropertyStore>(m_endpoint);
        return S_OK;
    }
    // Each call makes a fresh, uninitialised client, so one endpoint can carry many independent
    // streams.
    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override {
        *client = std::make_unique<AudioClient>(m_endpoint);
        return S_OK;
    }
    HRESULT Activate(std::unique_ptr<IAudioEndpointVolume>* volume) override {
        *volume = std::make_unique<EndpointVolume>(m_endpoint);
        return S_OK;
    }

private:
    std::shared_ptr<PacedEndpointState> m_endpoint;
};

using EndpointList = std::vector<std::shared_ptr<PacedEndpointState>>;

// Owns its filtered list, whose shared pointers keep the endpoints alive after the enumerator is
// gone. Its indexes are not those of PacedAudioBackend::Endpoint: with a render endpoint first and
// a capture endpoint second, the capture collection has the latter at 0.
class Collection final : public IMMDeviceCollection {
public:
    explicit Collection(EndpointList endpoints) : m_endpoints(std::move(endpoints)) {}

    HRESULT GetCount(UINT* count) override {
        *count = static_cast<UINT>(m_endpoints.size());
        return S_OK;
    }
    HRESULT Item(UINT index, std::unique_ptr<IMMDevice>* device) override {
        device->reset();
        if (index >= m_endpoints.size()) {
            return E_INVALIDARG;
        }
        *device = std::make_unique<Device>(m_endpoints[index]);
        return S_OK;
    }

private:
    EndpointList m_endpoints;
};

class Enumerator final : public IMMDeviceEnumerator {
public:
    explicit Enumerator(std::shared_ptr<const EndpointList> endpoints)
        : m_endpoints(std::move(endpoints)) {}

    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                               std::unique_ptr<IMMDeviceCollection>* devices) override {
        devices->reset();
        if (flow != eRender && flow != eCapture && flow != eAll) {
            return E_INVALIDARG;
        }
        EndpointList listed;
        // All endpoints count as active, so a mask without that bit gives an empty collection and
        // still S_OK.
        if ((stateMask & DEVICE_STATE_ACTIVE) != 0) {
            for (const auto& endpoint : *m_endpoints) {
                if (flow == eAll || endpoint->config.flow == flow) {
                    listed.push_back(endpoint);
                }
            }
        }
        *devices = std::make_unique<Collection>(std::move(listed));
        return S_OK;
    }

private:
    std::shared_ptr<const EndpointList> m_endpoints;
};

}  // namespace paced_detail

// Every endpoint is added before the backend is installed; the list never changes after.
class PacedAudioBackend final : public coreaudio::AudioBackend {
public:
    // Computes the tones here, before a stream can exist, and then publishes the list as const.
    // That lets enumerators on different threads read it without a lock.
    explicit PacedAudioBackend(const std::vector<PacedEndpoint>& endpoints) {
        auto list = std::make_shared<paced_detail::EndpointList>();
        std::vector<Tone> tones;
        for (const PacedEndpoint& endpoint : endpoints) {
            auto state = std::make_shared<PacedEndpointState>();
            state->config = endpoint;
            if (endpoint.flow == eCapture && endpoint.tone) {
                state->toneSecond = ToneSecond(endpoint.rate, endpoint.toneHz, tones);
            }
            list->push_back(std::move(state));
        }
        m_endpoints = std::move(list);
    }

    HRESULT CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) override {
        *enumerator = std::make_unique<paced_detail::Enumerator>(m_endpoints);
        return S_OK;
    }

    // The index is the endpoint's place in the constructor's vector and is not checked, so it must
    // be below that vector's size.
    const PacedEndpointState& Endpoint(std::size_t index) const { return *(*m_endpoints)[index]; }

private:
    using Tone = std::pair<std::uint32_t, std::shared_ptr<const std::vector<float>>>;

    // Returns the tone already made for this rate and frequency, or makes and records it. The
    // stored length stands for the rate, as a tone holds one second: 440 Hz at 48000 and at 44100
    // are two entries.
    static std::shared_ptr<const std::vector<float>> ToneSecond(std::uint32_t rate,
                                                                std::uint32_t hz,
                                                                std::vector<Tone>& made) {
        for (const auto& [madeHz, tone] : made) {
            if (madeHz == hz && tone->size() == rate) {
                return tone;
            }
        }
        auto tone = std::make_shared<std::vector<float>>(rate);
        // Sample k has phase hz * k / rate in periods, so k = rate would be a whole number of
        // periods, which is why the reader can wrap to sample 0.
        for (std::uint32_t k = 0; k < rate; ++k) {
            (*tone)[k] =
                0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * k / rate));
        }
        made.emplace_back(hz, tone);
        return tone;
    }

    std::shared_ptr<const paced_detail::EndpointList> m_endpoints;
};

}  // namespace nubrix::bench
