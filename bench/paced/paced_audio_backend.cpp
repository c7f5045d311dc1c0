/*
 * Simulates audio endpoints whose pace comes from the steady clock alone: how many frames a
 * capture stream has ready, or a render stream has played, is worked out from elapsed time when a
 * call asks. PacedAudioBackend builds one shared state per endpoint, and enumerator, device and
 * audio client lead down to a Stream that the client shares with its services. Initialize must
 * succeed before Start or GetService. Released capture frames note when a tone began; a render
 * endpoint paired with that source finds the same tone in what it is given and derives the
 * latency. The counters live in the endpoint state, not in the stream.
 */
#include "bench/paced/paced_audio_backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/endpoint_volume.h"

namespace nubrix::bench {

// Builds one loop of the signal: the gap's silence first, then the tone from phase zero. At 48000
// Hz with a 500 ms period and a 100 ms gap that is 24000 samples, the first 4800 of them zero.
// Without marks the loop is one second, which holds a whole number of cycles of any integer hz, so
// it repeats without a click.
std::vector<float> PacedSignal(std::uint32_t rate, std::uint32_t hz, std::uint32_t markPeriodMs,
                               std::uint32_t markGapMs) {
    const std::size_t length = markPeriodMs != 0 ? std::size_t{rate} * markPeriodMs / 1000 : rate;
    const std::size_t gap = markPeriodMs != 0 ? std::size_t{rate} * markGapMs / 1000 : 0;
    std::vector<float> signal(length, 0.0f);
    for (std::size_t k = gap; k < length; ++k) {
        signal[k] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz *
                                                       static_cast<double>(k - gap) / rate));
    }
    return signal;
}

namespace {

using Clock = std::chrono::steady_clock;
// REFERENCE_TIME counts units of 100 ns.
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// Counts from the start each time instead of adding up steps, so rounding down never accumulates
// into drift. The product of nanoseconds and rate fits 64 bits for about 4.4 days at 48 kHz.
inline std::uint64_t FramesSince(Clock::time_point start, std::uint32_t rate) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return static_cast<std::uint64_t>(ns) * rate / 1'000'000'000u;
}

// State of one initialized stream, kept alive by the client and by each service made from it. The
// capture clock is handed only a pointer to clockSource, whose startNs and wakeAtFrames are
// atomic; the other fields have no lock, so calls on one stream must not overlap.
struct Stream {
    std::shared_ptr<PacedEndpointState> endpoint;
    std::uint32_t bufferFrames = 0;
    bool started = false;
    Clock::time_point start;
    // Staging space for one buffer of interleaved samples, used from its start each time and not
    // as a ring. Rendered samples are examined on release and then overwritten; only their count
    // stays queued.
    std::vector<float> room;
    std::vector<float> volumes;
    // Capture: frames handed out so far and the packet held.
    std::uint64_t position = 0;
    std::uint32_t held = 0;
    // Capture: the reader's event threshold, counted from what it has read.
    std::uint32_t threshold = 0;
    // Render: frames written, frames the device has consumed, the clock's last count.
    std::uint64_t written = 0;
    std::uint64_t consumed = 0;
    std::uint64_t clockFrames = 0;
    // Render: frames below the quiet level in a row, up to the last one released.
    std::uint64_t quietRun = 0;
    PacedClockSource clockSource;

    std::uint32_t Channels() const { return endpoint->config.channels; }
    // Ten milliseconds of frames, 480 at 48 kHz.
    std::uint32_t PacketFrames() const { return endpoint->config.rate / 100; }

    // Frames captured but not yet read, never more than bufferFrames. It can move the read
    // position, so callers must read position after this call and not before.
    std::uint64_t CaptureWaiting() {
        if (!started) {
            return 0;
        }
        const std::uint64_t now = FramesSince(start, endpoint->config.rate);
        // An overrun drops the oldest audio, as a device does, in whole packets so that
        // packets stay due where the clock says.
        if (now - position > bufferFrames) {
            // With 480-frame packets, a 960-frame buffer, position 0 and now 1500, the oldest
            // frame still held is 540, which rounds up to 960: 960 frames count as overrun and 540
            // remain. Rounding up cannot pass now, because the buffer holds at least one packet.
            const std::uint64_t oldest = now - bufferFrames;
            const std::uint64_t kept =
                (oldest + PacketFrames() - 1) / PacketFrames() * PacketFrames();
            endpoint->overrunFrames.fetch_add(kept - position, std::memory_order_relaxed);
            MoveTo(kept);
        }
        return now - position;
    }

    // The threshold counts from the read position, so the clock's mark moves with it.
    void MoveTo(std::uint64_t read) {
        position = read;
        clockSource.wakeAtFrames.store(position + threshold, std::memory_order_release);
    }

    // Brings the consumed count up to the clock and returns what is still queued. With 960
    // written, 480 consumed and 600 frames elapsed since the last call, 1080 would have played:
    // 120 count as underrun, consumed stops at 960 and the padding is 0. While stopped, the figure
    // stays frozen.
    std::uint32_t RenderPadding() {
        if (started) {
            const std::uint64_t now = FramesSince(start, endpoint->config.rate);
            const std::uint64_t played = consumed + (now - clockFrames);
            if (played > written) {
                endpoint->underrunFrames.fetch_add(played - written, std::memory_order_relaxed);
            }
            consumed = std::min(written, played);
            // Moved even after an underrun, so time that passed with nothing queued is counted
            // once and is not taken from audio written later.
            clockFrames = now;
        }
        return static_cast<std::uint32_t>(written - consumed);
    }
};

// Hands out capture audio one whole packet at a time. The samples come from the endpoint's shared
// loop, or are zeros when it has none.
class CaptureClient final : public IAudioCaptureClient {
public:
    explicit CaptureClient(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {}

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
        if (s.held != 0) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        const std::uint64_t waiting = s.CaptureWaiting();
        if (waiting < s.PacketFrames()) {
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        // Lag is what waits beyond the packet being read: 1200 frames waiting with 480-frame
        // packets add 720. Divided by reads, it tells how late the reader runs on average.
        s.endpoint->readLagFrames.fetch_add(waiting - s.PacketFrames(), std::memory_order_relaxed);
        s.endpoint->reads.fetch_add(1, std::memory_order_relaxed);
        const std::uint32_t count = s.PacketFrames();
        const std::uint32_t channels = s.Channels();
        const std::vector<float>* tone = s.endpoint->signalLoop.get();
        for (std::uint32_t i = 0; i < count; ++i) {
            // The loop is indexed by stream position, so after an overrun the signal is still in
            // step with the clock, and NoteOnset can find onsets by arithmetic alone.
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

    HRESULT ReleaseBuffer(UINT32 frames) override {
        Stream& s = *m_stream;
        if (s.held == 0) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        if (frames != 0 && frames != s.held) {
            return AUDCLNT_E_INVALID_SIZE;
        }
        if (frames != 0) {
            // The onset must be noted before MoveTo, since it is located from the position of the
            // packet's first frame.
            NoteOnset(s, frames);
            s.MoveTo(s.position + frames);
            s.endpoint->capturedFrames.fetch_add(frames, std::memory_order_relaxed);
            s.held = 0;
        }
        return S_OK;
    }

private:
    // The capture time of an onset among the frames released, if one is.
    static void NoteOnset(Stream& s, UINT32 frames) {
        PacedEndpointState& endpoint = *s.endpoint;
        const std::uint32_t periodMs = endpoint.config.markPeriodMs;
        if (periodMs == 0 || endpoint.signalLoop == nullptr) {
            return;
        }
        // These divisions must match those in PacedSignal, or the computed onset would drift away
        // from the sample where the tone really starts.
        const std::uint64_t period = std::uint64_t{endpoint.config.rate} * periodMs / 1000;
        const std::uint64_t onset =
            std::uint64_t{endpoint.config.rate} * endpoint.config.markGapMs / 1000;
        // Distance from the packet's first frame to the next onset, wrapping round the loop. With
        // a period of 24000 and the onset at 4800, position 4320 gives 480, just outside a
        // 480-frame packet; position 4800 gives 0, so the next packet holds it.
        const std::uint64_t ahead = (onset + period - s.position % period) % period;
        if (ahead >= frames) {
            return;
        }
        const std::uint64_t frame = s.position + ahead;
        // The time the frame fell due on the stream's clock, not the time it was read, so a
        // reader's delay counts towards the latency. Frame 4800 at 48 kHz is 100 ms after the
        // start.
        const std::int64_t ns =
            SteadyNs(s.start) +
            static_cast<std::int64_t>(frame * 1'000'000'000u / endpoint.config.rate);
        const std::uint64_t number = endpoint.onsets.load(std::memory_order_relaxed) + 1;
        // The slot is filled before the count is released, so a render thread that acquires the
        // new count also sees this time. Slots are reused in turn, and the plain load and store of
        // the count rely on a single writer per endpoint.
        endpoint.onsetNs[(number - 1) % PacedEndpointState::kOnsetSlots].store(
            ns, std::memory_order_relaxed);
        endpoint.onsets.store(number, std::memory_order_release);
    }

public:
private:
    std::shared_ptr<Stream> m_stream;
};

// Accepts rendered audio, measures it on release and keeps only the number of frames as the queue.
class RenderClient final : public IAudioRenderClient {
public:
    explicit RenderClient(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {}

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override {
        *data = nullptr;
        // Padding never exceeds bufferFrames, because written grows only by frames that passed
        // this check, so the subtraction cannot wrap.
        if (frames > m_stream->bufferFrames - m_stream->RenderPadding()) {
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        }
        m_reserved = frames;
        if (frames != 0) {
            *data = reinterpret_cast<BYTE*>(m_stream->room.data());
        }
        return S_OK;
    }

    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override {
        // Releasing fewer frames than were reserved is allowed, and only the released ones are
        // queued.
        if (frames > m_reserved) {
            return m_reserved == 0 ? AUDCLNT_E_OUT_OF_ORDER : AUDCLNT_E_INVALID_SIZE;
        }
        Stream& s = *m_stream;
        if (s.endpoint->markSource != nullptr && frames != 0) {
            // Must run before written grows: TimeOnset takes the padding as the audio queued ahead
            // of these frames.
            TimeOnset(s, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
        }
        if (frames != 0 && (flags & AUDCLNT_BUFFERFLAGS_SILENT) == 0) {
            float peak = 0.0f;
            for (UINT32 i = 0; i < frames; ++i) {
                peak = std::max(peak, std::fabs(s.room[i * s.Channels()]));
            }
            if (peak > 0.1f) {
                std::uint64_t crossings = 0;
                for (UINT32 i = 1; i < frames; ++i) {
                    // Sign changes on the first channel, with zero counted as positive. A tone of
                    // f Hz changes sign 2f times a second, so 440 Hz gives 8 or 9 in 480 frames at
                    // 48 kHz; set against loudFrames, the sum shows the pitch that came through.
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
    // Below kQuietLevel for kOnsetQuietMs, then above kLoudLevel: the tone starting again
    // after its gap, which no codec's gaps within the tone look like.
    static constexpr float kQuietLevel = 0.05f;
    static constexpr float kLoudLevel = 0.2f;
    static constexpr std::uint32_t kOnsetQuietMs = 30;

    // The first onset among the frames released: when it will be heard, once what is
    // queued ahead of it has played, less when it was captured.
    static void TimeOnset(Stream& s, UINT32 frames, bool silent) {
        PacedEndpointState& endpoint = *s.endpoint;
        // A release flagged silent is quiet whatever the buffer holds, so its samples are not
        // looked at. The run carries over between releases, as 30 ms is 1440 frames at 48 kHz and
        // spans several packets.
        if (silent) {
            s.quietRun += frames;
            return;
        }
        const std::uint64_t quietFrames =
            std::uint64_t{endpoint.config.rate} * kOnsetQuietMs / 1000;
        // The value frames, one past the last index, means no onset was found.
        UINT32 onset = frames;
        for (UINT32 i = 0; i < frames; ++i) {
            const float level = std::fabs(s.room[i * s.Channels()]);
            // The tone's own rise passes between the levels: that neither ends the quiet
            // nor counts as it.
            if (level < kQuietLevel) {
                ++s.quietRun;
            } else if (level > kLoudLevel) {
                if (s.quietRun >= quietFrames && onset == frames) {
                    onset = i;
                }
                s.quietRun = 0;
            }
        }
        if (onset == frames) {
            return;
        }
        // Audio already queued plus the samples before the onset in this release. With 960 frames
        // queued and the onset at index 0, it will be heard 20 ms from now at 48 kHz.
        const std::uint64_t ahead = s.RenderPadding() + onset;
        const std::int64_t heardNs =
            SteadyNs(Clock::now()) +
            static_cast<std::int64_t>(ahead * 1'000'000'000u / endpoint.config.rate);
        const PacedEndpointState& source = *endpoint.markSource;
        const std::uint64_t count = source.onsets.load(std::memory_order_acquire);
        // Walks back from the newest capture onset to the first one not later than the hearing
        // time, staying within the slots that have not been reused. The match is the right one as
        // long as the latency is shorter than the mark period.
        for (std::uint64_t n = count; n > 0 && count - n < PacedEndpointState::kOnsetSlots; --n) {
            const std::int64_t capturedNs =
                source.onsetNs[(n - 1) % PacedEndpointState::kOnsetSlots].load(
                    std::memory_order_relaxed);
            if (capturedNs <= heardNs) {
                const std::uint32_t index = endpoint.latencies.load(std::memory_order_relaxed);
                // Once the slots are full, further latencies are dropped; they do not count as
                // unmatched.
                if (index < PacedEndpointState::kLatencySlots) {
                    endpoint.latencyMs[index] = static_cast<float>(heardNs - capturedNs) * 1e-6f;
                    endpoint.queuedMs[index] = static_cast<float>(ahead) * 1000.0f /
                                               static_cast<float>(endpoint.config.rate);
                    // Published last, so that a reader who acquires the count, as LatencyCounts
                    // does, can read all entries below it while rendering goes on.
                    endpoint.latencies.store(index + 1, std::memory_order_release);
                }
                return;
            }
        }
        endpoint.unmatchedOnsets.fetch_add(1, std::memory_order_relaxed);
    }

    std::shared_ptr<Stream> m_stream;
    UINT32 m_reserved = 0;
};

// Stores and returns the channel levels; they do not scale the samples.
class ChannelVolume final : public IChannelAudioVolume {
public:
    explicit ChannelVolume(std::shared_ptr<Stream> stream) : m_stream(std::move(stream)) {}

    HRESULT GetChannelCount(UINT32* count) override {
        *count = m_stream->Channels();
        return S_OK;
    }
    HRESULT SetChannelVolume(UINT32 index, float level) override {
        // Written as a negated range test so that NaN is refused too.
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

// One client of an endpoint. Initialize creates the stream; until then the calls that need it
// return AUDCLNT_E_NOT_INITIALIZED.
class AudioClient final : public IAudioClient {
public:
    explicit AudioClient(std::shared_ptr<PacedEndpointState> endpoint)
        : m_endpoint(std::move(endpoint)) {}
    ~AudioClient() override {
        // The clock holds a bare pointer into the stream, so it must let go before the stream can
        // be freed. Signalling is only turned on once a stream exists, so the pointer is valid
        // here.
        if (m_signalling) {
            m_endpoint->clock->Unregister(&m_stream->clockSource);
        }
    }
    AudioClient(const AudioClient&) = delete;
    AudioClient& operator=(const AudioClient&) = delete;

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
        // Only shared mode in the endpoint's exact mix format is taken, so nothing is ever
        // converted. Flags must be zero; events are asked for through SetEventHandle alone.
        if (mode != AUDCLNT_SHAREMODE_SHARED || streamFlags != 0 || format == nullptr ||
            !IsFloatFormat(*format) || format->Format.nChannels != config.channels ||
            format->Format.nSamplesPerSec != config.rate) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        if (bufferDuration > 2 * kUnitsPerSecond) {
            return AUDCLNT_E_BUFFER_SIZE_ERROR;
        }
        // At least 10 ms, so that a whole packet fits in the buffer; CaptureWaiting and the
        // capture GetBuffer depend on that.
        const REFERENCE_TIME duration = std::max(bufferDuration, kUnitsPerSecond / 100);
        auto stream = std::make_shared<Stream>();
        stream->endpoint = m_endpoint;
        // Rounds up to whole frames: 25 ms at 44100 Hz is 1102.5 frames and becomes 1103.
        stream->bufferFrames = static_cast<std::uint32_t>(
            (duration * config.rate + kUnitsPerSecond - 1) / kUnitsPerSecond);
        stream->room.resize(std::size_t{stream->bufferFrames} * config.channels);
        stream->volumes.assign(config.channels, 1.0f);
        stream->clockSource.rate = config.rate;
        stream->clockSource.packetFrames = stream->PacketFrames();
        // Set last, so a refused Initialize leaves the client as it was and can be tried again.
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
        m_stream->start = Clock::now();
        // Capture counts from zero again with the new start time. The written and consumed counts
        // are kept, so audio queued before a Stop still plays after the restart.
        m_stream->MoveTo(0);
        m_stream->clockFrames = 0;
        // Stored after the wake mark, so a clock that acquires the start time also sees the mark
        // that belongs to it, and before the poke, so that it is there to be found.
        m_stream->clockSource.startNs.store(SteadyNs(m_stream->start), std::memory_order_release);
        if (m_signalling) {
            m_endpoint->clock->Poke();
        }
        return S_OK;
    }

    HRESULT Stop() override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (!m_stream->started) {
            return S_FALSE;
        }
        // Settles what a render stream has played while started is still true. Otherwise frames
        // played since the last call would count as queued again after a restart.
        m_stream->RenderPadding();
        m_stream->started = false;
        m_stream->clockSource.startNs.store(PacedClockSource::kStopped, std::memory_order_release);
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

    HRESULT SetEventHandle(CWakeEvent* event) override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (m_endpoint->config.flow != eCapture) {
            return E_NOTIMPL;
        }
        PacedCaptureClock& clock = *m_endpoint->clock;
        if (event == nullptr) {
            if (m_signalling) {
                clock.Unregister(&m_stream->clockSource);
                m_signalling = false;
            }
            return S_OK;
        }
        // Registering comes before the check for a waiting packet, so a packet falling due in
        // between is not missed.
        clock.Register(&m_stream->clockSource, event);
        m_signalling = true;
        m_event = event;
        if (m_stream->CaptureWaiting() >= m_stream->PacketFrames()) {
            event->Set();
        }
        return S_OK;
    }

    HRESULT SetEventThreshold(UINT32 frames) override {
        if (!m_stream) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (m_endpoint->config.flow != eCapture) {
            return E_NOTIMPL;
        }
        // The reader's own thread: what it has read plus what it still needs.
        m_stream->threshold = frames;
        // Republishes the wake mark for the new threshold without moving the position: 4800 frames
        // read and a threshold of 960 put it at 5760.
        m_stream->MoveTo(m_stream->position);
        const std::uint64_t waiting = m_stream->CaptureWaiting();
        // The audio asked for may have arrived already, so the event is set here and the reader
        // need not wait for the clock.
        if (m_signalling && waiting >= m_stream->PacketFrames() && waiting >= frames) {
            m_event->Set();
        }
        return S_OK;
    }

private:
    // Creates a service on the shared stream. The result is cleared first, so a failed call leaves
    // it null; eAll stands for a service that suits either flow.
    template <typename Service, typename Interface>
    HRESULT Make(std::unique_ptr<Interface>* service, EDataFlow flow) {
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
    bool m_signalling = false;
    // Not owned: the event must outlive its registration. It is used only while m_signalling is
    // true.
    CWakeEvent* m_event = nullptr;
};

// The level sits in the shared endpoint state, so all volume objects of an endpoint see the same
// one. Decibels are linear in the scalar: 0 gives -65.25, 0.5 gives -32.625 and 1 gives 0, the
// ends matching GetVolumeRange.
class EndpointVolume final : public IAudioEndpointVolume {
public:
    explicit EndpointVolume(std::shared_ptr<PacedEndpointState> endpoint)
        : m_endpoint(std::move(endpoint)) {}

    HRESULT SetMasterVolumeLevelScalar(float level) override {
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        m_endpoint->masterScalar.store(level, std::memory_order_relaxed);
        return S_OK;
    }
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

    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        // A key other than the friendly name succeeds with an empty value.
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

// Each activation makes a new object on the same endpoint state, so clients opened one after
// another add to the same counters.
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

using EndpointList = PacedAudioBackend::EndpointList;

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
        // A filtered copy in the backend's order, sharing the endpoint states. Every endpoint
        // counts as active, so a mask without that bit gives an empty collection and still
        // succeeds.
        EndpointList listed;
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

}  // namespace

PacedAudioBackend::PacedAudioBackend(const std::vector<PacedEndpoint>& endpoints)
    : m_clock(std::make_shared<PacedCaptureClock>()) {
    auto list = std::make_shared<EndpointList>();
    std::vector<Signal> signals;
    for (const PacedEndpoint& endpoint : endpoints) {
        auto state = std::make_shared<PacedEndpointState>();
        state->config = endpoint;
        if (endpoint.flow == eCapture && endpoint.tone) {
            state->signalLoop = MadeSignal(endpoint, signals);
        }
        state->clock = m_clock;
        list->push_back(std::move(state));
    }
    // A second pass, because markSource may name an endpoint further down the list. A negative or
    // out-of-range index leaves the pointer null, and RenderClient then times nothing.
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const int source = endpoints[i].markSource;
        if (source >= 0 && static_cast<std::size_t>(source) < list->size()) {
            (*list)[i]->markSource = (*list)[static_cast<std::size_t>(source)];
        }
    }
    m_endpoints = std::move(list);
}

HRESULT PacedAudioBackend::CreateEnumerator(std::unique_ptr<IMMDeviceEnumerator>* enumerator) {
    *enumerator = std::make_unique<Enumerator>(m_endpoints);
    return S_OK;
}

// Endpoints with the same rate, tone and marks share one constant loop, so hundreds of like
// capture endpoints at 48 kHz with a 500 ms period need just one of 24000 floats.
std::shared_ptr<const std::vector<float>> PacedAudioBackend::MadeSignal(
    const PacedEndpoint& endpoint, std::vector<Signal>& made) {
    // The gap means nothing without a period, so it is zeroed to let endpoints that differ only
    // there share a loop.
    const std::uint32_t gapMs = endpoint.markPeriodMs != 0 ? endpoint.markGapMs : 0;
    for (const Signal& signal : made) {
        if (signal.rate == endpoint.rate && signal.hz == endpoint.toneHz &&
            signal.periodMs == endpoint.markPeriodMs && signal.gapMs == gapMs) {
            return signal.samples;
        }
    }
    auto samples = std::make_shared<const std::vector<float>>(
        PacedSignal(endpoint.rate, endpoint.toneHz, endpoint.markPeriodMs, gapMs));
    made.push_back({endpoint.rate, endpoint.toneHz, endpoint.markPeriodMs, gapMs, samples});
    return samples;
}

}  // namespace nubrix::bench
