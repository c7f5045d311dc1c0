// IAudioClient and its services for the PulseAudio backend. The capture and render
// calls run on the caller's audio thread and only touch the stream's rings.
#include <algorithm>
#include <cmath>

#include "platform/coreaudio/pulse/pulse_objects.h"
#include "platform/coreaudio/pulse/pulse_stream.h"

namespace nubrix::coreaudio {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
// Limits for Initialize: a shorter request is raised to this 10 ms, while one above the 2 s below
// is refused.
constexpr REFERENCE_TIME kMinBufferDuration = kUnitsPerSecond / 100;
constexpr REFERENCE_TIME kMaxBufferDuration = 2 * kUnitsPerSecond;

// Lends captured packets one at a time: GetBuffer points straight into the ring and ReleaseBuffer
// must follow before the next GetBuffer. m_held tracks that pairing.
class PulseCaptureClient final : public IAudioCaptureClient {
public:
    explicit PulseCaptureClient(std::shared_ptr<PulseStream> stream)
        : m_stream(std::move(stream)) {}

    HRESULT GetNextPacketSize(UINT32* frames) override {
        if (frames == nullptr) {
            return E_POINTER;
        }
        if (!m_stream->IsValid()) {
            *frames = 0;
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *frames = m_stream->Capture().NextPacketFrames();
        return S_OK;
    }

    HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                      UINT64* qpcPosition) override {
        if (data == nullptr || frames == nullptr || flags == nullptr) {
            return E_POINTER;
        }
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        // The outputs are cleared before this and the later exits, so a caller that gets an error
        // or an empty result sees no stale pointer or count.
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // A second GetBuffer without a release is refused and the held packet stays held.
        if (m_held) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        float* samples = nullptr;
        std::uint64_t position = 0;
        if (!m_stream->Capture().Front(&samples, frames, flags, &position)) {
            // Not a failure code: data is null, frames is 0, nothing is held and no ReleaseBuffer
            // is due.
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        *data = reinterpret_cast<BYTE*>(samples);
        m_held = true;
        m_heldFrames = *frames;
        if (devicePosition != nullptr) {
            *devicePosition = position;
        }
        if (qpcPosition != nullptr) {
            *qpcPosition = 0;  // not kept
        }
        return S_OK;
    }

    HRESULT ReleaseBuffer(UINT32 frames) override {
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (!m_held) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        // A packet is taken whole or not at all: with 480 frames held, 480 and 0 are accepted,
        // while 240 is refused and leaves the packet held.
        if (frames != 0 && frames != m_heldFrames) {
            return AUDCLNT_E_INVALID_SIZE;
        }
        // Releasing 0 frames ends the hold but keeps the packet at the front, so the next
        // GetBuffer returns the same one again.
        if (frames != 0) {
            m_stream->Capture().Pop();
        }
        m_held = false;
        return S_OK;
    }

private:
    // Shared ownership keeps the stream and its rings alive even after the audio client that made
    // this service is gone.
    std::shared_ptr<PulseStream> m_stream;
    bool m_held = false;
    UINT32 m_heldFrames = 0;
};

// Writes playback data in two steps: GetBuffer reserves room in the render ring and ReleaseBuffer
// commits what was filled. A nonzero m_reserved marks an open reservation, and only one may be
// open at a time.
class PulseRenderClient final : public IAudioRenderClient {
public:
    explicit PulseRenderClient(std::shared_ptr<PulseStream> stream) : m_stream(std::move(stream)) {}

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override {
        if (data == nullptr) {
            return E_POINTER;
        }
        *data = nullptr;
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (m_reserved != 0) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        RenderRing& ring = m_stream->Render();
        // The request must fit the free room in full: with a capacity of 960 and 700 frames
        // queued, 260 pass and 261 are refused.
        if (frames > ring.Capacity() - ring.Queued()) {
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        }
        // Asking for 0 frames succeeds with a null pointer and opens no reservation, so nothing
        // has to be released.
        if (frames != 0) {
            *data = reinterpret_cast<BYTE*>(ring.Reserve(frames));
            m_reserved = frames;
        }
        return S_OK;
    }

    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override {
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // Fewer frames than reserved may be released. After a reservation of 480, 0 to 480 pass
        // and 481 is an invalid size that leaves the reservation open; with nothing reserved, a
        // positive count is out of order.
        if (frames > m_reserved) {
            return m_reserved == 0 ? AUDCLNT_E_OUT_OF_ORDER : AUDCLNT_E_INVALID_SIZE;
        }
        // Releasing 0 frames drops the reservation without committing anything. With the silent
        // flag, Commit is told to treat the frames as silence.
        if (frames != 0) {
            m_stream->Render().Commit(frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
        }
        m_reserved = 0;
        return S_OK;
    }

private:
    std::shared_ptr<PulseStream> m_stream;
    UINT32 m_reserved = 0;
};

// Per-channel levels of one stream, for either direction. The levels live in the stream, so
// several of these services on one stream share them.
class PulseChannelVolume final : public IChannelAudioVolume {
public:
    explicit PulseChannelVolume(std::shared_ptr<PulseStream> stream)
        : m_stream(std::move(stream)) {}

    HRESULT GetChannelCount(UINT32* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *count = m_stream->Channels();
        return S_OK;
    }

    HRESULT SetChannelVolume(UINT32 index, float level) override {
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        // The range test is written as a negated "inside" check so that NaN is refused too: every
        // comparison with NaN is false.
        if (index >= m_stream->Channels() || !(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        m_stream->SetChannelVolume(index, level);
        return S_OK;
    }

    HRESULT GetChannelVolume(UINT32 index, float* level) override {
        if (level == nullptr) {
            return E_POINTER;
        }
        if (!m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (index >= m_stream->Channels()) {
            return E_INVALIDARG;
        }
        *level = m_stream->ChannelVolume(index);
        return S_OK;
    }

private:
    std::shared_ptr<PulseStream> m_stream;
};

class PulseAudioClient final : public IAudioClient {
public:
    PulseAudioClient(std::shared_ptr<PulseConnection> connection, PulseEndpoint endpoint)
        : m_connection(std::move(connection)), m_endpoint(std::move(endpoint)) {}
    // The capture service may outlive the client: it must not wake a dropped event.
    ~PulseAudioClient() override {
        if (m_stream && m_stream->Flow() == eCapture) {
            m_stream->SetCaptureEvent(nullptr);
        }
    }

    HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE* format) override {
        if (format == nullptr) {
            return E_POINTER;
        }
        // The mix format can be asked for before Initialize, when there is no stream to check; it
        // comes from the stored endpoint description.
        if (m_stream && !m_stream->IsValid()) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *format =
            MakeFloatMixFormat(m_endpoint.sampleFormat.channels, m_endpoint.sampleFormat.rate);
        return S_OK;
    }

    // Opens the stream once, after refusing what the backend does not offer: exclusive mode, any
    // stream flag, or a format other than the endpoint's own. Callers should pass what
    // GetMixFormat returned, as no rate or channel conversion happens here.
    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                       REFERENCE_TIME /*periodicity*/,
                       const WAVEFORMATEXTENSIBLE* format) override {
        if (format == nullptr) {
            return E_POINTER;
        }
        if (m_stream) {
            return AUDCLNT_E_ALREADY_INITIALIZED;
        }
        if (mode != AUDCLNT_SHAREMODE_SHARED) {
            return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        }
        if (streamFlags != 0) {
            return E_INVALIDARG;
        }
        if (!IsFloatFormat(*format) ||
            format->Format.nChannels != m_endpoint.sampleFormat.channels ||
            format->Format.nSamplesPerSec != m_endpoint.sampleFormat.rate) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        if (bufferDuration > kMaxBufferDuration) {
            return AUDCLNT_E_BUFFER_SIZE_ERROR;
        }
        const REFERENCE_TIME duration = std::max(bufferDuration, kMinBufferDuration);
        // Rounds up, so the buffer is never shorter than the duration: 10.5 ms is 105000 units,
        // which at 44100 Hz is 463.05 frames and becomes 464. The 2 s limit above keeps the
        // product well within 64 bits.
        const auto frames = static_cast<std::uint32_t>(
            (duration * m_endpoint.sampleFormat.rate + kUnitsPerSecond - 1) / kUnitsPerSecond);
        return PulseStream::Open(m_connection, m_endpoint, frames, &m_stream);
    }

    HRESULT GetBufferSize(UINT32* frames) override {
        if (frames == nullptr) {
            return E_POINTER;
        }
        const HRESULT hr = CheckStream();
        if (SUCCEEDED(hr)) {
            *frames = m_stream->BufferFrames();
        }
        return hr;
    }

    HRESULT GetCurrentPadding(UINT32* frames) override {
        if (frames == nullptr) {
            return E_POINTER;
        }
        const HRESULT hr = CheckStream();
        if (SUCCEEDED(hr)) {
            *frames = m_stream->Flow() == eRender ? m_stream->RenderPadding()
                                                  : m_stream->Capture().QueuedFrames();
        }
        return hr;
    }

    // Only a missing stream is answered here; other results of Start and Stop come from the stream
    // itself.
    HRESULT Start() override { return m_stream ? m_stream->Start() : AUDCLNT_E_NOT_INITIALIZED; }
    HRESULT Stop() override { return m_stream ? m_stream->Stop() : AUDCLNT_E_NOT_INITIALIZED; }

    // The type of the pointer passed in picks the service, in place of an interface id. The first
    // two overloads are tied to one direction; the volume service fits both.
    HRESULT GetService(std::unique_ptr<IAudioCaptureClient>* service) override {
        return MakeService<PulseCaptureClient>(service, eCapture);
    }
    HRESULT GetService(std::unique_ptr<IAudioRenderClient>* service) override {
        return MakeService<PulseRenderClient>(service, eRender);
    }
    HRESULT GetService(std::unique_ptr<IChannelAudioVolume>* service) override {
        return MakeService<PulseChannelVolume>(service, eAll);
    }

    // Works only after Initialize, because the event is kept by the stream. The pointer is not
    // owned: the event must outlive this client or be detached first by passing null.
    HRESULT SetEventHandle(CWakeEvent* event) override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (m_stream->Flow() != eCapture) {
            return E_NOTIMPL;
        }
        m_stream->SetCaptureEvent(event);
        return S_OK;
    }

    HRESULT SetEventThreshold(UINT32 frames) override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (m_stream->Flow() != eCapture) {
            return E_NOTIMPL;
        }
        m_stream->SetCaptureThreshold(frames);
        return S_OK;
    }

private:
    // Separates a client that was never initialised from one whose stream has been lost; the
    // latter stays set but is no longer valid.
    HRESULT CheckStream() const {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        return m_stream->IsValid() ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
    }

    // flow eAll: a service of either direction.
    template <typename Service, typename Interface>
    HRESULT MakeService(std::unique_ptr<Interface>* service, EDataFlow flow) {
        if (service == nullptr) {
            return E_POINTER;
        }
        // Cleared before the checks, so every failure leaves the caller with null.
        service->reset();
        const HRESULT hr = CheckStream();
        if (FAILED(hr)) {
            return hr;
        }
        // A capture service on a playback stream, or the reverse, is refused here, so the services
        // can use their ring without checking the direction again.
        if (flow != eAll && flow != m_stream->Flow()) {
            return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
        }
        *service = std::make_unique<Service>(m_stream);
        return S_OK;
    }

    std::shared_ptr<PulseConnection> m_connection;
    // The client's own copy: GetMixFormat and Initialize both read the format from it, so the
    // format offered is the format accepted.
    PulseEndpoint m_endpoint;
    std::shared_ptr<PulseStream> m_stream;
};

}  // namespace

// Only stores its arguments; no stream is opened until Initialize.
std::unique_ptr<IAudioClient> MakePulseAudioClient(std::shared_ptr<PulseConnection> connection,
                                                   const PulseEndpoint& endpoint) {
    return std::make_unique<PulseAudioClient>(std::move(connection), endpoint);
}

}  // namespace nubrix::coreaudio
