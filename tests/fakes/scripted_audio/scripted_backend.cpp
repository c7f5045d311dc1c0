/*
 * Audio objects for tests that move samples between in-memory queues instead of devices. The
 * enumerator, collection, device, client and service objects share one State, and its mutex is
 * taken at the public calls, while the helpers beneath them expect it to be held already. For
 * capture, a packet goes from the endpoint's queue into a stream's current slot, is lent out by
 * GetBuffer and is dropped or kept by ReleaseBuffer. For render, samples go from the stream's room
 * to its queue and then to the endpoint's played record. Objects hold shared pointers to the state
 * and endpoint, so they outlive a removed endpoint and then report it as invalidated.
 */
#include "tests/fakes/scripted_audio/scripted_backend.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/endpoint_volume.h"
#include "platform/win32/wake_event.h"

namespace nubrix::coreaudio {

namespace {

// REFERENCE_TIME counts in units of 100 ns, so 10 ms is 100,000 units.
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

struct Packet {
    std::vector<float> samples;
    DWORD flags = 0;
};

struct StreamState;

// The captured packets belong to the endpoint, not to a stream: with two started streams on one
// endpoint, a packet goes to whichever calls GetBuffer first. Streams are held weakly because each
// stream owns a shared pointer back to its endpoint, and strong pointers both ways would never be
// freed.
struct EndpointState {
    ScriptedEndpoint config;
    // Cleared once on removal and not set again; objects that still hold the endpoint read it to
    // learn that the device is gone.
    bool present = true;
    float masterScalar = 1.0f;
    std::vector<float> played;
    std::deque<Packet> capture;
    std::weak_ptr<StreamState> latestStream;
    std::vector<std::weak_ptr<StreamState>> streams;

    // Wakes the readers that a packet now waits for, or that the endpoint is gone.
    void Signal();
};

// State of one initialized client, shared by that client and the services it hands out. It lives
// until the last of them is destroyed, which can be after the client itself.
struct StreamState {
    std::shared_ptr<EndpointState> endpoint;
    std::uint32_t bufferFrames = 0;
    bool started = false;
    std::vector<float> volumes;
    // Render: frames released but not yet played, and the room handed out.
    std::vector<float> queued;
    // Sized for the whole buffer in Initialize and not resized afterwards, so the pointer that the
    // render GetBuffer returns stays valid until the stream dies. A nonzero reserved count means
    // that a GetBuffer still awaits its ReleaseBuffer.
    std::vector<float> room;
    std::uint32_t reserved = 0;
    // Capture: the packet being read, and whether the client holds it.
    std::optional<Packet> current;
    bool holding = false;
    // Frames released so far, which is the device position of the next packet's first frame.
    std::uint64_t position = 0;
    // Not owned. The client's destructor clears it, because the stream can outlive both the client
    // and the event.
    CWakeEvent* event = nullptr;
    std::uint32_t eventThreshold = 0;

    std::uint32_t Channels() const { return endpoint->config.channels; }
    // Samples are interleaved, so 960 queued samples on a stereo endpoint are 480 frames. The
    // channel count must not be zero.
    std::uint32_t QueuedFrames() const {
        return static_cast<std::uint32_t>(queued.size() / Channels());
    }
    // Moves the whole queue at once, leaving a padding of zero. On a capture stream the queue is
    // empty and this does nothing, so Start can call it for both directions.
    void Play() {
        endpoint->played.insert(endpoint->played.end(), queued.begin(), queued.end());
        queued.clear();
    }
    // A packet already taken into current stays readable after Stop, while packets still in the
    // endpoint's queue count only for a started stream.
    bool PacketReady() const { return current || (started && !endpoint->capture.empty()); }
    // Frames in the packets ready to be read.
    std::size_t WaitingFrames() const {
        std::size_t samples = current ? current->samples.size() : 0;
        if (started) {
            for (const Packet& packet : endpoint->capture) {
                samples += packet.samples.size();
            }
        }
        return samples / Channels();
    }
    // Must run with the mutex held, after a change that could make a reader runnable. It only sets
    // the event and does not reset it.
    void Signal() {
        if (event == nullptr) {
            return;
        }
        // A lost endpoint wakes the reader whatever the threshold, so that its next call can fail
        // rather than leave it waiting. With a threshold of 480, a first packet of 240 frames sets
        // nothing and a second one reaches 480 and does. The PacketReady test matters for a
        // threshold of 0, where 0 >= 0 would otherwise wake the reader with nothing to read.
        if (!endpoint->present || (PacketReady() && WaitingFrames() >= eventThreshold)) {
            event->Set();
        }
    }
};

// Defined after StreamState because it calls into that type. The mutex must be held.
void EndpointState::Signal() {
    // Streams are not unregistered when they die, so expired entries are dropped here to keep the
    // list from growing with dead ones.
    std::erase_if(streams,
                  [](const std::weak_ptr<StreamState>& stream) { return stream.expired(); });
    for (const auto& weak : streams) {
        if (auto stream = weak.lock()) {
            stream->Signal();
        }
    }
}

}  // namespace

struct ScriptedAudioBackend::State {
    // Mutable so that the const queries of the backend can lock it. It is not recursive: a method
    // that holds it must not call another that locks.
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<EndpointState>> endpoints;
    HRESULT createResult = S_OK;
    HRESULT enumResult = S_OK;
    HRESULT countResult = S_OK;
    HRESULT eventHandleResult = S_OK;

    // Call with the mutex held. If two endpoints share an id, the one added first is found; a
    // removed endpoint is not found at all.
    std::shared_ptr<EndpointState> Find(const std::string& id) const {
        for (const auto& endpoint : endpoints) {
            if (endpoint->config.id == id) {
                return endpoint;
            }
        }
        return nullptr;
    }
};

namespace {

using State = ScriptedAudioBackend::State;
using Lock = std::lock_guard<std::mutex>;

// Base of the objects that act on one stream: the lock and the validity check.
class StreamObject {
public:
    StreamObject(std::shared_ptr<State> state, std::shared_ptr<StreamState> stream)
        : m_state(std::move(state)), m_stream(std::move(stream)) {}

protected:
    // Read under the mutex, since RemoveEndpoint can clear the flag from another thread.
    bool Valid() const { return m_stream->endpoint->present; }

    std::shared_ptr<State> m_state;
    std::shared_ptr<StreamState> m_stream;
};

class ScriptedCaptureClient final : public IAudioCaptureClient, StreamObject {
public:
    using StreamObject::StreamObject;

    // Only peeks: the packet stays where it is until GetBuffer. With nothing to read the answer is
    // S_OK and 0 frames, not an error.
    HRESULT GetNextPacketSize(UINT32* frames) override {
        Lock lock(m_state->mutex);
        *frames = 0;
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (const Packet* next = Next()) {
            *frames = static_cast<UINT32>(next->samples.size() / m_stream->Channels());
        }
        return S_OK;
    }

    HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                      UINT64* qpcPosition) override {
        Lock lock(m_state->mutex);
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // Only one packet can be out at a time; the caller must release it before asking again.
        if (m_stream->holding) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        // The packet is moved out of the shared queue before its address is given out, so later
        // pushes, or pops by another stream, cannot disturb the samples being read.
        if (!m_stream->current && Next() != nullptr) {
            m_stream->current = std::move(m_stream->endpoint->capture.front());
            m_stream->endpoint->capture.pop_front();
        }
        if (!m_stream->current) {
            // This is a success code, so SUCCEEDED alone does not mean there is data. The packet
            // is not marked as held, and no ReleaseBuffer is due.
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        Packet& packet = *m_stream->current;
        *data = reinterpret_cast<BYTE*>(packet.samples.data());
        *frames = static_cast<UINT32>(packet.samples.size() / m_stream->Channels());
        *flags = packet.flags;
        // Both positions are optional. After one released packet of 480 frames, the next one
        // reports 480 here; the clock value is always 0.
        if (devicePosition != nullptr) {
            *devicePosition = m_stream->position;
        }
        if (qpcPosition != nullptr) {
            *qpcPosition = 0;
        }
        m_stream->holding = true;
        return S_OK;
    }

    HRESULT ReleaseBuffer(UINT32 frames) override {
        Lock lock(m_state->mutex);
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (!m_stream->holding) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        const auto held =
            static_cast<UINT32>(m_stream->current->samples.size() / m_stream->Channels());
        // A packet is consumed whole or not at all. Of a 480-frame packet, releasing 480 drops it
        // and advances the position, releasing 0 keeps it so that the next GetBuffer returns the
        // same data, and releasing 200 is refused with the packet still held.
        if (frames != 0 && frames != held) {
            return AUDCLNT_E_INVALID_SIZE;
        }
        if (frames != 0) {
            m_stream->current.reset();
            m_stream->position += frames;
        }
        m_stream->holding = false;
        return S_OK;
    }

private:
    // The packet in current comes before the endpoint's queue, which keeps the order when a packet
    // was released with 0 frames. The mutex must be held.
    const Packet* Next() const {
        if (m_stream->current) {
            return &*m_stream->current;
        }
        if (!m_stream->started || m_stream->endpoint->capture.empty()) {
            return nullptr;
        }
        return &m_stream->endpoint->capture.front();
    }
};

class ScriptedRenderClient final : public IAudioRenderClient, StreamObject {
public:
    using StreamObject::StreamObject;

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override {
        Lock lock(m_state->mutex);
        *data = nullptr;
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (m_stream->reserved != 0) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        // The subtraction cannot wrap, because no more than the reserved frames ever join the
        // queue. With a buffer of 480 frames and 300 queued, a request for 180 succeeds and one
        // for 181 fails.
        if (frames > m_stream->bufferFrames - m_stream->QueuedFrames()) {
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        }
        // A request for 0 frames succeeds with a null pointer and reserves nothing, so it needs no
        // release.
        if (frames != 0) {
            *data = reinterpret_cast<BYTE*>(m_stream->room.data());
            m_stream->reserved = frames;
        }
        return S_OK;
    }

    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override {
        Lock lock(m_state->mutex);
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // Releasing fewer frames than reserved is allowed and gives up the rest. After reserving
        // 100, releasing 101 fails and leaves the reservation in place. Releasing 0 with nothing
        // reserved passes this check and changes nothing.
        if (frames > m_stream->reserved) {
            return m_stream->reserved == 0 ? AUDCLNT_E_OUT_OF_ORDER : AUDCLNT_E_INVALID_SIZE;
        }
        const std::size_t samples = std::size_t{frames} * m_stream->Channels();
        // The room is not cleared between uses and may hold samples from an earlier buffer, so a
        // silent release queues zeros instead of reading it.
        if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
            m_stream->queued.insert(m_stream->queued.end(), samples, 0.0f);
        } else {
            m_stream->queued.insert(m_stream->queued.end(), m_stream->room.begin(),
                                    m_stream->room.begin() + static_cast<std::ptrdiff_t>(samples));
        }
        // Playing at once keeps the padding of a started stream at zero, so it has its full buffer
        // free on each request.
        if (m_stream->started) {
            m_stream->Play();
        }
        m_stream->reserved = 0;
        return S_OK;
    }
};

class ScriptedChannelVolume final : public IChannelAudioVolume, StreamObject {
public:
    using StreamObject::StreamObject;

    HRESULT GetChannelCount(UINT32* count) override {
        Lock lock(m_state->mutex);
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *count = m_stream->Channels();
        return S_OK;
    }

    HRESULT SetChannelVolume(UINT32 index, float level) override {
        Lock lock(m_state->mutex);
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // The range test is written as a negated conjunction so that NaN, which fails both
        // comparisons, is rejected too.
        if (index >= m_stream->Channels() || !(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        m_stream->volumes[index] = level;
        return S_OK;
    }

    HRESULT GetChannelVolume(UINT32 index, float* level) override {
        Lock lock(m_state->mutex);
        if (!Valid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (index >= m_stream->Channels()) {
            return E_INVALIDARG;
        }
        *level = m_stream->volumes[index];
        return S_OK;
    }
};

// One client carries at most one stream. Initialize creates it; until then, the calls that go
// through Check return AUDCLNT_E_NOT_INITIALIZED.
class ScriptedAudioClient final : public IAudioClient {
public:
    ScriptedAudioClient(std::shared_ptr<State> state, std::shared_ptr<EndpointState> endpoint)
        : m_state(std::move(state)), m_endpoint(std::move(endpoint)) {}
    // Its services may live on: they must not wake an event the reader has dropped.
    ~ScriptedAudioClient() override {
        // Events are set under this same mutex, so once the lock is released here no Signal can
        // still be using the pointer.
        Lock lock(m_state->mutex);
        if (m_stream) {
            m_stream->event = nullptr;
        }
    }

    HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE* format) override {
        Lock lock(m_state->mutex);
        if (!m_endpoint->present) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *format = MakeFloatMixFormat(m_endpoint->config.channels, m_endpoint->config.rate);
        return S_OK;
    }

    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                       REFERENCE_TIME /*periodicity*/,
                       const WAVEFORMATEXTENSIBLE* format) override {
        Lock lock(m_state->mutex);
        if (!m_endpoint->present) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // The stream is stored only at the very end of this method, so a failed Initialize can be
        // tried again, while a successful one cannot be repeated.
        if (m_stream) {
            return AUDCLNT_E_ALREADY_INITIALIZED;
        }
        if (mode != AUDCLNT_SHAREMODE_SHARED) {
            return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        }
        if (streamFlags != 0) {
            return E_INVALIDARG;
        }
        const ScriptedEndpoint& config = m_endpoint->config;
        // There is no conversion: only float samples with the endpoint's own channel count and
        // rate are accepted, as GetMixFormat describes them.
        if (format == nullptr || !IsFloatFormat(*format) ||
            format->Format.nChannels != config.channels ||
            format->Format.nSamplesPerSec != config.rate) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        if (bufferDuration > 2 * kUnitsPerSecond) {
            return AUDCLNT_E_BUFFER_SIZE_ERROR;
        }
        // The duration is raised to at least 10 ms, so a request of 0 still gives a usable buffer:
        // 480 frames at 48000 Hz.
        const REFERENCE_TIME duration = std::max(bufferDuration, kUnitsPerSecond / 100);
        auto stream = std::make_shared<StreamState>();
        stream->endpoint = m_endpoint;
        // Rounds up to whole frames, so the buffer is never shorter than the duration: 15 ms at
        // 44100 Hz is 661.5 frames and becomes 662.
        stream->bufferFrames = static_cast<std::uint32_t>(
            (duration * config.rate + kUnitsPerSecond - 1) / kUnitsPerSecond);
        stream->volumes.assign(config.channels, 1.0f);
        stream->room.resize(std::size_t{stream->bufferFrames} * config.channels);
        m_endpoint->latestStream = stream;
        m_endpoint->streams.push_back(stream);
        m_stream = std::move(stream);
        return S_OK;
    }

    HRESULT GetBufferSize(UINT32* frames) override {
        Lock lock(m_state->mutex);
        const HRESULT hr = Check();
        if (SUCCEEDED(hr)) {
            *frames = m_stream->bufferFrames;
        }
        return hr;
    }

    HRESULT GetCurrentPadding(UINT32* frames) override {
        Lock lock(m_state->mutex);
        const HRESULT hr = Check();
        if (FAILED(hr)) {
            return hr;
        }
        if (m_endpoint->config.flow == eRender) {
            *frames = m_stream->QueuedFrames();
        } else {
            // Counts the packet in current, even while the caller holds it, plus the endpoint's
            // queue if started. Two stereo packets of 480 samples each give 480 frames.
            std::size_t samples = m_stream->current ? m_stream->current->samples.size() : 0;
            if (m_stream->started) {
                for (const Packet& packet : m_endpoint->capture) {
                    samples += packet.samples.size();
                }
            }
            *frames = static_cast<UINT32>(samples / m_endpoint->config.channels);
        }
        return S_OK;
    }

    HRESULT Start() override {
        Lock lock(m_state->mutex);
        const HRESULT hr = Check();
        if (FAILED(hr)) {
            return hr;
        }
        if (m_stream->started) {
            return AUDCLNT_E_NOT_STOPPED;
        }
        m_stream->started = true;
        // Plays what was released before the start, after which the render padding is zero.
        m_stream->Play();
        // Packets queued before the start become readable only now, and QueueCapturePacket has
        // already done its signalling, so without this call the reader could sleep on waiting
        // data.
        m_stream->Signal();
        return S_OK;
    }

    HRESULT Stop() override {
        Lock lock(m_state->mutex);
        const HRESULT hr = Check();
        if (FAILED(hr)) {
            return hr;
        }
        if (!m_stream->started) {
            // Stopping a stopped stream is harmless: S_FALSE is a success code.
            return S_FALSE;
        }
        m_stream->started = false;
        return S_OK;
    }

    HRESULT GetService(std::unique_ptr<IAudioCaptureClient>* service) override {
        return Make<ScriptedCaptureClient>(service, eCapture);
    }
    HRESULT GetService(std::unique_ptr<IAudioRenderClient>* service) override {
        return Make<ScriptedRenderClient>(service, eRender);
    }
    HRESULT GetService(std::unique_ptr<IChannelAudioVolume>* service) override {
        return Make<ScriptedChannelVolume>(service, eAll);
    }

    HRESULT SetEventHandle(CWakeEvent* event) override {
        Lock lock(m_state->mutex);
        // The scripted failure comes before the other checks, so it is returned even for a client
        // that is not initialized.
        if (FAILED(m_state->eventHandleResult)) {
            return m_state->eventHandleResult;
        }
        const HRESULT hr = Check();
        if (FAILED(hr)) {
            return hr;
        }
        if (m_endpoint->config.flow != eCapture) {
            return E_NOTIMPL;
        }
        m_stream->event = event;
        // Packets may already be waiting, or may have met the threshold earlier, so the new event
        // is tested at once. A null event simply turns signalling off.
        m_stream->Signal();
        return S_OK;
    }

    HRESULT SetEventThreshold(UINT32 frames) override {
        Lock lock(m_state->mutex);
        const HRESULT hr = Check();
        if (FAILED(hr)) {
            return hr;
        }
        if (m_endpoint->config.flow != eCapture) {
            return E_NOTIMPL;
        }
        m_stream->eventThreshold = frames;
        // A lower threshold may already be met by the waiting frames, with no further packet to
        // trigger the wake.
        m_stream->Signal();
        return S_OK;
    }

private:
    // Expects the mutex to be held. A missing stream is reported ahead of a missing endpoint.
    HRESULT Check() const {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        return m_endpoint->present ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
    }

    // Takes the mutex itself, so its callers must not hold it. Repeated calls give new service
    // objects over the same stream: a buffer taken through one counts as taken for the others.
    // Passing eAll means that the service suits both directions.
    template <typename Service, typename Interface>
    HRESULT Make(std::unique_ptr<Interface>* service, EDataFlow flow) {
        Lock lock(m_state->mutex);
        service->reset();
        const HRESULT hr = Check();
        if (FAILED(hr)) {
            return hr;
        }
        if (flow != eAll && flow != m_endpoint->config.flow) {
            return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
        }
        *service = std::make_unique<Service>(m_state, m_stream);
        return S_OK;
    }

    std::shared_ptr<State> m_state;
    std::shared_ptr<EndpointState> m_endpoint;
    std::shared_ptr<StreamState> m_stream;
};

// The master volume in decibels runs evenly over the endpoint's range.
class ScriptedEndpointVolume final : public IAudioEndpointVolume {
public:
    ScriptedEndpointVolume(std::shared_ptr<State> state, std::shared_ptr<EndpointState> endpoint)
        : m_state(std::move(state)), m_endpoint(std::move(endpoint)) {}

    HRESULT SetMasterVolumeLevelScalar(float level) override {
        Lock lock(m_state->mutex);
        if (!m_endpoint->present) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        m_endpoint->masterScalar = level;
        return S_OK;
    }

    HRESULT GetMasterVolumeLevel(float* levelDb) override {
        Lock lock(m_state->mutex);
        if (!m_endpoint->present) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // With a range of -65.25 to 0 dB, a scalar of 0.5 gives -32.625 dB.
        const ScriptedEndpoint& config = m_endpoint->config;
        *levelDb = config.minDb + m_endpoint->masterScalar * (config.maxDb - config.minDb);
        return S_OK;
    }

    HRESULT GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) override {
        Lock lock(m_state->mutex);
        if (!m_endpoint->present) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *minDb = m_endpoint->config.minDb;
        *maxDb = m_endpoint->config.maxDb;
        *incrementDb = m_endpoint->config.incrementDb;
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
    std::shared_ptr<EndpointState> m_endpoint;
};

class ScriptedPropertyStore final : public IPropertyStore {
public:
    ScriptedPropertyStore(std::shared_ptr<State> state, std::shared_ptr<EndpointState> endpoint)
        : m_state(std::move(state)), m_endpoint(std::move(endpoint)) {}

    // Does not look at whether the endpoint is present, so the name can still be read after
    // removal.
    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        Lock lock(m_state->mutex);
        // Initialized before any return, so the caller gets an empty variant on failure, for
        // another key, or when no name is scripted; the last two still return S_OK.
        PropVariantInit(value);
        if (FAILED(m_endpoint->config.friendlyNameResult)) {
            return m_endpoint->config.friendlyNameResult;
        }
        if (key == PKEY_Device_FriendlyName && m_endpoint->config.friendlyName) {
            value->vt = VT_LPWSTR;
            value->pwszVal = *m_endpoint->config.friendlyName;
        }
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
    std::shared_ptr<EndpointState> m_endpoint;
};

// The id and the property store stay available after the endpoint is removed; only activation
// depends on its presence.
class ScriptedDevice final : public IMMDevice {
public:
    ScriptedDevice(std::shared_ptr<State> state, std::shared_ptr<EndpointState> endpoint)
        : m_state(std::move(state)), m_endpoint(std::move(endpoint)) {}

    HRESULT GetId(std::string* id) override {
        Lock lock(m_state->mutex);
        if (FAILED(m_endpoint->config.idResult)) {
            return m_endpoint->config.idResult;
        }
        *id = m_endpoint->config.id;
        return S_OK;
    }

    HRESULT OpenPropertyStore(DWORD /*access*/, std::unique_ptr<IPropertyStore>* store) override {
        Lock lock(m_state->mutex);
        store->reset();
        if (FAILED(m_endpoint->config.propertyStoreResult)) {
            return m_endpoint->config.propertyStoreResult;
        }
        *store = std::make_unique<ScriptedPropertyStore>(m_state, m_endpoint);
        return S_OK;
    }

    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override {
        return Make<ScriptedAudioClient>(client);
    }
    HRESULT Activate(std::unique_ptr<IAudioEndpointVolume>* volume) override {
        return Make<ScriptedEndpointVolume>(volume);
    }

private:
    template <typename Object, typename Interface>
    HRESULT Make(std::unique_ptr<Interface>* object) {
        Lock lock(m_state->mutex);
        object->reset();
        if (!m_endpoint->present) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (FAILED(m_endpoint->config.activateResult)) {
            return m_endpoint->config.activateResult;
        }
        *object = std::make_unique<Object>(m_state, m_endpoint);
        return S_OK;
    }

    std::shared_ptr<State> m_state;
    std::shared_ptr<EndpointState> m_endpoint;
};

// Holds the list as it was at enumeration. An endpoint removed later still counts and can still be
// fetched, but activating it fails; one added later does not appear.
class ScriptedCollection final : public IMMDeviceCollection {
public:
    ScriptedCollection(std::shared_ptr<State> state,
                       std::vector<std::shared_ptr<EndpointState>> endpoints)
        : m_state(std::move(state)), m_endpoints(std::move(endpoints)) {}

    HRESULT GetCount(UINT* count) override {
        Lock lock(m_state->mutex);
        if (FAILED(m_state->countResult)) {
            return m_state->countResult;
        }
        *count = static_cast<UINT>(m_endpoints.size());
        return S_OK;
    }

    HRESULT Item(UINT index, std::unique_ptr<IMMDevice>* device) override {
        Lock lock(m_state->mutex);
        device->reset();
        if (index >= m_endpoints.size()) {
            return E_INVALIDARG;
        }
        if (FAILED(m_endpoints[index]->config.itemResult)) {
            return m_endpoints[index]->config.itemResult;
        }
        *device = std::make_unique<ScriptedDevice>(m_state, m_endpoints[index]);
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
    std::vector<std::shared_ptr<EndpointState>> m_endpoints;
};

class ScriptedEnumerator final : public IMMDeviceEnumerator {
public:
    explicit ScriptedEnumerator(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                               std::unique_ptr<IMMDeviceCollection>* devices) override {
        Lock lock(m_state->mutex);
        devices->reset();
        if (FAILED(m_state->enumResult)) {
            return m_state->enumResult;
        }
        if (flow != eRender && flow != eCapture && flow != eAll) {
            return E_INVALIDARG;
        }
        std::vector<std::shared_ptr<EndpointState>> listed;
        // Only active endpoints are modelled, so a mask without that bit gives an empty collection
        // and S_OK.
        if ((stateMask & DEVICE_STATE_ACTIVE) != 0) {
            for (const auto& endpoint : m_state->endpoints) {
                if (endpoint->present && (flow == eAll || endpoint->config.flow == flow)) {
                    listed.push_back(endpoint);
                }
            }
        }
        *devices = std::make_unique<ScriptedCollection>(m_state, std::move(listed));
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
};

}  // namespace

ScriptedAudioBackend::ScriptedAudioBackend() : m_state(std::make_shared<State>()) {}

ScriptedAudioBackend::~ScriptedAudioBackend() = default;

HRESULT ScriptedAudioBackend::CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) {
    Lock lock(m_state->mutex);
    // On failure the caller's pointer is left as it was.
    if (FAILED(m_state->createResult)) {
        return m_state->createResult;
    }
    *enumerator = std::make_unique<ScriptedEnumerator>(m_state);
    return S_OK;
}

// Ids are not checked for duplicates. A second endpoint with the same id is listed, but the
// lookups by id reach only the first.
void ScriptedAudioBackend::AddEndpoint(ScriptedEndpoint endpoint) {
    Lock lock(m_state->mutex);
    auto state = std::make_shared<EndpointState>();
    state->config = std::move(endpoint);
    m_state->endpoints.push_back(std::move(state));
}

void ScriptedAudioBackend::RemoveEndpoint(const std::string& id) {
    Lock lock(m_state->mutex);
    if (auto endpoint = m_state->Find(id)) {
        // The flag must be cleared before Signal, which reads it to wake readers regardless of
        // their threshold. Adding the same id again later makes a new endpoint and does not revive
        // the old streams.
        endpoint->present = false;
        endpoint->Signal();
        std::erase(m_state->endpoints, endpoint);
    }
}

void ScriptedAudioBackend::SetCreateEnumeratorResult(HRESULT hr) {
    Lock lock(m_state->mutex);
    m_state->createResult = hr;
}

void ScriptedAudioBackend::SetEnumAudioEndpointsResult(HRESULT hr) {
    Lock lock(m_state->mutex);
    m_state->enumResult = hr;
}

void ScriptedAudioBackend::SetGetCountResult(HRESULT hr) {
    Lock lock(m_state->mutex);
    m_state->countResult = hr;
}

void ScriptedAudioBackend::SetEventHandleResult(HRESULT hr) {
    Lock lock(m_state->mutex);
    m_state->eventHandleResult = hr;
}

void ScriptedAudioBackend::QueueCapturePacket(const std::string& id, std::vector<float> samples,
                                              DWORD flags) {
    Lock lock(m_state->mutex);
    // A packet for an unknown id is dropped silently. On a known endpoint it is kept even with no
    // stream started, and waits for one.
    if (auto endpoint = m_state->Find(id)) {
        endpoint->capture.push_back(Packet{std::move(samples), flags});
        endpoint->Signal();
    }
}

// Returns a copy, so later playback does not change it. An unknown or removed id gives an empty
// vector, so read the record before removing the endpoint.
std::vector<float> ScriptedAudioBackend::PlayedSamples(const std::string& id) const {
    Lock lock(m_state->mutex);
    auto endpoint = m_state->Find(id);
    return endpoint ? endpoint->played : std::vector<float>{};
}

float ScriptedAudioBackend::MasterVolumeScalar(const std::string& id) const {
    Lock lock(m_state->mutex);
    auto endpoint = m_state->Find(id);
    // An unknown id gives 0, the same as a volume turned fully down.
    return endpoint ? endpoint->masterScalar : 0.0f;
}

std::vector<float> ScriptedAudioBackend::ChannelVolumes(const std::string& id) const {
    Lock lock(m_state->mutex);
    auto endpoint = m_state->Find(id);
    if (!endpoint) {
        return {};
    }
    // The endpoint does not keep the stream alive: once the client and its services are gone, the
    // result is empty.
    auto stream = endpoint->latestStream.lock();
    return stream ? stream->volumes : std::vector<float>{};
}

// Each call starts from a fresh state, with no endpoints and with the scripted results back at
// S_OK.
std::shared_ptr<ScriptedAudioBackend> InstallScriptedAudioBackend() {
    auto backend = std::make_shared<ScriptedAudioBackend>();
    SetAudioBackend(backend);
    return backend;
}

}  // namespace nubrix::coreaudio
