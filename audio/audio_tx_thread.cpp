// The transmit thread's body: opens the input, then runs passes: one capture packet,
// the frames the ring holds, then an audio stop, a keep-alive or a wait. The wait ends
// when the endpoint or the ring signals, a stop comes or a timer runs out; where
// nothing can signal it is a short poll (1 ms on an endpoint, a little under one frame
// on the ring). Runs at time-critical priority; nothing here allocates, locks or blocks
// once streaming beyond that wait (the endpoint lock is taken only while the input is
// opened and released).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "audio/audio_datagram.h"
#include "audio/audio_tx_filter.h"
#include "audio/device/asio_host.h"
#include "audio/device/device_enumeration.h"
#include "audio/device/device_kind.h"
#include "base/crc16.h"
#include "base/elapsed_timer.h"
#include "platform/asio/asio_drivers.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/com.h"
#include "platform/win32/time.h"

namespace {

// Measured from the last datagram of whatever kind: audio, audio stop and keep-alive all reset the
// timer, so keep-alives appear only when the stream has been quiet for a second.
constexpr DWORD kKeepAliveMs = 1000;
constexpr DWORD kWaitSleepMs = 10;
// Ring-mode polls a little under one frame, so a producer's frame never waits long.
constexpr DWORD kPollSleep5MsFrames = 4;
constexpr DWORD kPollSleepOtherFrames = 19;
constexpr DWORD kPollSleepEndpoint = 1;
// Compared with the time from the ring read to the end of one frame's handling; reaching it counts
// a long cycle and prints a warning.
constexpr DWORD kLongEncodeMs = 20;
// REFERENCE_TIME counts units of 100 ns, so 10,000,000 of them make the second.
constexpr REFERENCE_TIME kCaptureBufferDuration = 10000000;  // 1 s
// Bounds two uses of the same buffer: one piece of a captured packet and one frame read from the
// ring. 2048 samples of 16 bits take 4096 bytes.
constexpr int kConversionSamples = 2048;
constexpr int kConversionBytes = kConversionSamples * 2;

// Timer deadlines become steady-clock deadlines only on the real clock; a test that
// drives the clock moves it without waking anyone, so its timers are then looked at
// after every short poll.
bool TimersRunOnTheRealClock() {
    return !nubrix::win32::IsTickCountDriven();
}

short FloatToSample(float value) {
    // Full scale and beyond saturate instead of wrapping.
    const float scaled = std::trunc(value * 32768.0f);
    return static_cast<short>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

// Everything one run of the thread needs beyond the filter's members. It belongs to the thread
// alone, so none of it is atomic or locked; what the user-interface thread must see lives in the
// filter instead.
struct CAudioTxFilter::Stream {
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    std::unique_ptr<IMMDeviceCollection> collection;
    std::unique_ptr<IAudioClient> audioClient;
    std::unique_ptr<IAudioCaptureClient> captureClient;
    // Neither pointer is owned. Both are read once, before the input is opened, so a socket set
    // later is not picked up by a running stream.
    CIpSocket* socket = nullptr;
    CAudioCodecChannel* codec = nullptr;
    // Stays -1 when no active endpoint has the wanted name, which sends OpenInput on to the ASIO
    // drivers.
    int endpointIndex = -1;
    bool endpointStarted = false;

    // Advances for each frame placed in a datagram, not for suppressed ones. It is cut to a WORD
    // when written, so 65535 is followed by 0.
    int packetId = 1;
    // True from a voiced frame until an unvoiced one or an audio stop. m_bVoiceActive follows it
    // later, once the VAD time has passed.
    bool talkSpurt = false;
    // While set, frames are still read from the ring but not sent. A voiced frame that opens a
    // talk spurt clears it.
    bool suppressed = false;
    int frameBytes = 0;
    DWORD pollSleep = kPollSleepOtherFrames;
    CElapsedTimer vadTimer{0};
    CElapsedTimer silenceTimer{0};
    CElapsedTimer keepAliveTimer{0};
    // Who sets the wake event: the endpoint (endpoint mode) or the ring (ring mode).
    bool endpointSignals = false;
    // Endpoint mode: the endpoint wakes the thread only once a datagram's frames are
    // there (false where it cannot), and the threshold it was last given.
    bool endpointThreshold = false;
    // Zero means none given yet. WaitForDatagramFrames never asks for less than 1, so its first
    // call always passes a threshold on.
    UINT32 eventThreshold = 0;
    int packetBytes = 0;
    bool ringSignals = false;
    // What the pass did: a packet taken or a datagram sent may leave more waiting; a
    // ring that stays readable without giving a datagram sets nothing.
    bool passBusy = false;
    bool ringReadable = false;
    // Meaningful only together with ringReadable: SendAudio sets it, and that runs only in passes
    // that found the ring readable.
    bool ringStuck = false;
    DWORD encodeTotalMs = 0;
    DWORD encodeCycles = 0;
    DWORD longEncodeCycles = 0;

    BYTE datagram[kAudioDatagramMaxBytes] = {};
    CAudioDatagramWriter writer{datagram, kAudioDatagramMaxBytes};
    // Captured samples, and the frame read from the ring.
    short conversion[kConversionSamples] = {};
    // The codec writes a whole frame whatever room it is given; it lands here first.
    BYTE payload[CAudioCodecChannel::kMaxPayloadBytes] = {};
};

// The clean-up at the end serves each way out except a stop during the first wait, when nothing
// has been opened yet. A failed OpenInput therefore needs no release code of its own.
void CAudioTxFilter::Thread() {
    const nubrix::trace::CThreadDebugPrefix prefix(&m_debugPrefix);
    // Large buffers: kept off the thread's stack.
    auto stream = std::make_unique<Stream>();
    DebugPrint("CAudioTxFilter::Thread: Entry:  m_pAudioSocket: %p, m_pAudioSendCodec: %p",
               static_cast<void*>(m_pAudioSocket.load()),
               static_cast<void*>(m_pAudioSendCodec.load()));
    // Both pointers must be there before anything is opened. The acquire loads make what was
    // written before each pointer was published visible to this thread.
    while (m_pAudioSocket.load(std::memory_order_acquire) == nullptr ||
           m_pAudioSendCodec.load(std::memory_order_acquire) == nullptr) {
        // A stop ends the wait early.
        if (m_wakeEvent.IsValid()) {
            m_wakeEvent.Wait(std::chrono::milliseconds(kWaitSleepMs));
        } else {
            Sleep(kWaitSleepMs);
        }
        DebugPrint("CAudioTxFilter::Thread: Wait: m_pAudioSocket: %p, m_pAudioSendCodec: %p",
                   static_cast<void*>(m_pAudioSocket.load()),
                   static_cast<void*>(m_pAudioSendCodec.load()));
        if (IsStopRequested()) {
            return;
        }
    }
    stream->socket = m_pAudioSocket.load(std::memory_order_acquire);
    stream->codec = m_pAudioSendCodec.load(std::memory_order_acquire);
    DebugPrint("CAudioTxFilter::Thread: m_pAudioSocket: %p, m_pAudioSendCodec: %p",
               static_cast<void*>(stream->socket), static_cast<void*>(stream->codec));
    // OpenInput only ever turns this on, so a value left from an earlier run has to be cleared
    // here.
    m_bRingMode = false;
    Sleep(1);
    // A zero time leaves the voice and silence timers with nothing to wait for until
    // VoiceActivityStep starts them with the configured times. The keep-alive period starts
    // counting now.
    stream->vadTimer.Restart(0);
    stream->silenceTimer.Restart(0);
    stream->keepAliveTimer.Restart(kKeepAliveMs);

    if (OpenInput(*stream)) {
        SetUpStream(*stream);
        bool captureFailed = false;
        while (!IsStopRequested()) {
            stream->passBusy = false;
            // Capture comes before the look at the ring, so a packet that completes a datagram is
            // sent in the same pass.
            if (!m_bRingMode && !CapturePacket(*stream)) {
                captureFailed = true;
                break;
            }
            stream->ringReadable = m_pRingBuffer->IsReadable();
            if (stream->ringReadable) {
                SendAudio(*stream);
            }
            // Last in the pass, because it may put the thread to sleep; by then the pass has done
            // its capturing and sending.
            SendControl(*stream);
        }
        // After a failed capture call EndStream is skipped, so neither the closing audio stop nor
        // the client's Stop is made; the releases below still happen.
        if (!captureFailed) {
            EndStream(*stream);
        }
    }

    // The wake event is taken back from the ring and the endpoint first, while the audio client
    // still exists to be called.
    if (stream->ringSignals) {
        m_pRingBuffer->SetReadableEvent(nullptr);
    }
    if (stream->endpointSignals) {
        stream->audioClient->SetEventHandle(nullptr);
    }
    stream->collection.reset();
    stream->enumerator.reset();
    // The capture client was obtained from the audio client, so it goes first.
    stream->captureClient.reset();
    stream->audioClient.reset();
    // SetAudioInputLevel may be using the device on the user-interface thread; the lock keeps it
    // from being destroyed in the middle of that.
    std::lock_guard lock(m_endpointMutex);
    m_pCaptureDevice.reset();
}

// Picks the source by device name, in this order: a telephone device, an active capture endpoint,
// an ASIO driver. The first and last use ring mode, where this thread opens no device and only
// reads what a producer puts into the ring. A name that matches none of them ends the run.
bool CAudioTxFilter::OpenInput(Stream& stream) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: CoInitializeEx: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    hr = CoCreateInstance(CLSID_MMDeviceEnumerator, &stream.enumerator);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: CoCreateInstance: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    // The copy lets the lock go before the slow device search. It has the member's full size, so
    // the terminator comes along.
    char name[sizeof(m_szInputDeviceName)];
    {
        std::lock_guard lock(m_endpointMutex);
        std::memcpy(name, m_szInputDeviceName, sizeof(name));
    }
    DebugPrint("CAudioTxFilter::Thread: Set Input Device Name: '%s'", name);

    if (IsTelephoneDevice(name)) {
        m_bRingMode = true;
    } else {
        if (!FindCaptureEndpoint(stream, name)) {
            return false;
        }
        if (stream.endpointIndex < 0) {
            if (!FindAsioDriver(name)) {
                DebugPrint("CAudioTxFilter::Thread: Device Not Found: Name: '%s'", name);
                return false;
            }
            m_bRingMode = true;
        }
    }

    // No endpoint reports a format here, so the ring's samples are taken to be in the native
    // format already.
    if (m_bRingMode) {
        stream.collection.reset();
        stream.enumerator.reset();
        m_nDeviceChannels = m_nNativeChannels;
        m_nDeviceRate = m_nNativeRate;
    } else if (!OpenEndpoint(stream)) {
        return false;
    }
    // The rate is the device's, not the native one, because CapturePacket converts the sample type
    // and picks a channel but does not resample. This must precede SetUpStream, which asks the
    // codec for its frame size.
    stream.codec->SetNativeAudioFormat(m_nNativeChannels, m_nNativeBytesPerSample, m_nDeviceRate);

    if (!m_bRingMode) {
        // Applies a level that was set before the device was open. OpenEndpoint has stored the
        // device by now, so there is something to apply it to.
        if (m_bInputLevelSet.load(std::memory_order_acquire)) {
            ApplyInputLevel(m_wInputLevel.load(std::memory_order_relaxed));
        }
        hr = stream.audioClient->Start();
        if (FAILED(hr)) {
            DebugPrint("CAudioTxFilter::Thread: Start: hr: 0x%08x", static_cast<unsigned>(hr));
            return false;
        }
        // Tells EndStream that there is a running client to stop; in ring mode it stays false.
        stream.endpointStarted = true;
    }
    return true;
}

// True means that the search ran, not that it found something: the result is in endpointIndex. Of
// several endpoints with the same name the first wins. The index holds for this collection only,
// which is why the collection is kept until OpenEndpoint has used it.
bool CAudioTxFilter::FindCaptureEndpoint(Stream& stream, const char* name) {
    HRESULT hr =
        stream.enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &stream.collection);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioTxFilter::Thread: EnumAudioEndpoints: Unable to retrieve Capture device "
            "collection: 0x%08x",
            static_cast<unsigned>(hr));
        return false;
    }
    UINT count = 0;
    hr = stream.collection->GetCount(&count);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: GetCount: Unable to get device collection length: %x",
                   static_cast<unsigned>(hr));
        return false;
    }
    for (UINT index = 0; index < count; ++index) {
        // An endpoint whose name cannot be read ends the search with false, and with it the whole
        // run.
        const std::optional<std::string> deviceName = GetDeviceName(*stream.collection, index);
        if (!deviceName) {
            DebugPrint("CAudioTxFilter::Thread: GetDeviceName: Name not found");
            return false;
        }
        DebugPrint("CAudioTxFilter::Thread: GetDeviceName: Name: '%s'", deviceName->c_str());
        if (*deviceName == name) {
            stream.endpointIndex = static_cast<int>(index);
            break;
        }
    }
    return true;
}

// Only checks that a driver of this name is listed; no driver is opened here. The list is rebuilt
// on each call, and a missing list counts as no match.
bool CAudioTxFilter::FindAsioDriver(const char* name) {
    Asio.CreateDriverList();
    const CAsioDrivers* drivers = GetAsioDriverList();
    const int count = drivers != nullptr ? drivers->asioGetNumDev() : 0;
    DebugPrint("CAudioTxFilter::Thread: asioGetNumDev: count: %d", count);
    if (drivers == nullptr) {
        return false;
    }
    for (const std::string& driver : GetAsioDriverNames(*drivers)) {
        DebugPrint("CAudioTxFilter::Thread: ASIO DeviceName: '%s'", driver.c_str());
        if (AsioDeviceNameOf(driver) == name) {
            return true;
        }
    }
    return false;
}

// The order follows the audio client's rules: Initialize needs the mix format, and GetBufferSize
// and GetService work only on an initialized client. Whatever is open when a step fails is
// released at the end of Thread.
bool CAudioTxFilter::OpenEndpoint(Stream& stream) {
    std::unique_ptr<IMMDevice> device;
    HRESULT hr = stream.collection->Item(static_cast<UINT>(stream.endpointIndex), &device);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: Unable to retrieve device %d: %x", stream.endpointIndex,
                   static_cast<unsigned>(hr));
        return false;
    }
    stream.collection.reset();
    stream.enumerator.reset();

    hr = device->Activate(&stream.audioClient);
    {
        // Storing the device lets SetAudioInputLevel reach it from now on. The local pointer is
        // empty after the move, so Activate has to be called before it. The device is stored even
        // if Activate failed.
        std::lock_guard lock(m_endpointMutex);
        m_pCaptureDevice = std::move(device);
    }
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: Activate: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    // Shared mode is given the engine's own mix format back, which avoids a conversion there.
    // CapturePacket relies on its samples being 32-bit floats.
    WAVEFORMATEXTENSIBLE format{};
    hr = stream.audioClient->GetMixFormat(&format);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: GetMixFormat: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    m_nDeviceChannels = format.Format.nChannels;
    m_nDeviceRate = static_cast<int>(format.Format.nSamplesPerSec);
    hr = stream.audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kCaptureBufferDuration, 0,
                                        &format);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: Initialize: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    UINT32 bufferFrames = 0;
    hr = stream.audioClient->GetBufferSize(&bufferFrames);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: GetBufferSize: hr: 0x%08x, size: %d",
                   static_cast<unsigned>(hr), static_cast<int>(bufferFrames));
        return false;
    }
    hr = stream.audioClient->GetService(&stream.captureClient);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: GetService: hr: 0x%08x, capture: %p",
                   static_cast<unsigned>(hr), static_cast<void*>(stream.captureClient.get()));
        return false;
    }
    // A backend that cannot signal is polled.
    stream.endpointSignals =
        m_wakeEvent.IsValid() && SUCCEEDED(stream.audioClient->SetEventHandle(&m_wakeEvent));
    return true;
}

// Runs once per stream, after OpenInput, since the frame size depends on the format that was given
// to the codec there.
void CAudioTxFilter::SetUpStream(Stream& stream) {
    // With silence suppression on, the stream starts suppressed and no audio goes out before the
    // first voiced frame. With a time of 0, frames are sent from the start, voiced or not.
    stream.suppressed = m_wSilenceSuppressionTime.load(std::memory_order_relaxed) != 0;
    stream.talkSpurt = false;
    stream.frameBytes = stream.codec->GetNativeFrameBytes();
    stream.packetId = 1;
    // The bytes of one full datagram before encoding: with 2 frames per packet and frames of 320
    // bytes, 640.
    stream.packetBytes = m_wFramesPerPacket * stream.frameBytes;
    m_pRingBuffer->SetMinReadLevel(stream.packetBytes);
    stream.endpointThreshold = !m_bRingMode && stream.endpointSignals;
    stream.eventThreshold = 0;
    // Half a second of mono audio at the native rate: 2 bytes at 8000 Hz give 8000. The product
    // must fit a WORD; 2 bytes at 48000 Hz give 48000, which does.
    m_pRingBuffer->SetCapacity(static_cast<WORD>(m_nNativeBytesPerSample * m_nNativeRate / 2));
    m_pRingBuffer->EnableInput();
    // In endpoint mode this thread fills the ring itself, so a signal from the ring would tell it
    // nothing new.
    stream.ringSignals = m_bRingMode && m_wakeEvent.IsValid();
    if (stream.ringSignals) {
        m_pRingBuffer->SetReadableEvent(&m_wakeEvent);
    }
    stream.pollSleep =
        stream.codec->GetFrameMs() == 5 ? kPollSleep5MsFrames : kPollSleepOtherFrames;
    stream.encodeTotalMs = 0;
    stream.encodeCycles = 0;
    stream.longEncodeCycles = 0;
}

// Moves at most one packet from the endpoint to the ring as 16-bit mono. False means that a call
// failed and the stream must end; no packet waiting is a normal true.
bool CAudioTxFilter::CapturePacket(Stream& stream) {
    UINT32 waiting = 0;
    HRESULT hr = stream.captureClient->GetNextPacketSize(&waiting);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: GetNextPacketSize: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    if (waiting == 0) {
        return true;
    }
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    hr = stream.captureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: GetBuffer: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    // Makes WaitForWork return at once, so that a backlog is emptied pass after pass without a
    // sleep in between.
    stream.passBusy = true;
    // With this flag the buffer's contents are to be ignored. Zeros are written in their place, so
    // the ring still receives the packet's full duration.
    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    const int channels = std::max(m_nDeviceChannels, 1);
    // One channel is taken, not a mix: the second if the format is 2 and the device has one,
    // otherwise the first.
    const int channel = (channels >= 2 && m_nInputChannelFormat == 2) ? 1 : 0;
    const auto* samples = reinterpret_cast<const float*>(data);
    // A packet longer than the conversion buffer goes into the ring in pieces.
    for (UINT32 done = 0; done < frames;) {
        // A packet of 5000 frames goes in as 2048, 2048 and 904.
        const UINT32 piece = std::min<UINT32>(frames - done, kConversionSamples);
        for (UINT32 i = 0; i < piece; ++i) {
            // Samples are interleaved: with two channels, frame 3 of channel 1 is samples[7].
            stream.conversion[i] =
                silent ? 0
                       : FloatToSample(samples[(done + i) * static_cast<UINT32>(channels) +
                                               static_cast<UINT32>(channel)]);
        }
        m_pRingBuffer->Write(stream.conversion, static_cast<int>(piece * 2));
        done += piece;
    }
    // The count must be the one GetBuffer gave. The data pointer is not valid after this call, so
    // the copying has to be finished.
    hr = stream.captureClient->ReleaseBuffer(frames);
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::Thread: ReleaseBuffer: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Builds and sends at most one datagram. The loop counts frames placed in it, not frames read, so
// suppressed frames are drained until enough others are found or the ring holds less than a frame.
// In the latter case a shorter datagram goes out: with 2 frames per packet and two frames in the
// ring, the first suppressed, it carries one.
void CAudioTxFilter::SendAudio(Stream& stream) {
    // Assumed until a datagram really goes out.
    stream.ringStuck = true;
    stream.writer.Begin(m_wClientId.load(std::memory_order_relaxed));
    while (stream.writer.SubFrameCount() < m_wFramesPerPacket) {
        // Frames differ by a sample where the device rate does not divide into them.
        const int frameBytes = stream.codec->GetNextNativeFrameBytes();
        if (m_pRingBuffer->GetCount() < frameBytes) {
            break;
        }
        const DWORD startMs = timeGetTime();
        // Carries the wanted size into Read and the size obtained out of it.
        int bytesRead = std::min(frameBytes, kConversionBytes);
        m_pRingBuffer->Read(stream.conversion, &bytesRead);
        if (bytesRead == 0) {
            DebugPrint(
                "ERROR: Attempt to copy data from ring buffer whose output is disabled ... this "
                "should never have happened!!!");
            break;
        }
        m_dwBytesBeforeEncoding.fetch_add(static_cast<DWORD>(bytesRead), std::memory_order_relaxed);
        bool voiced = stream.codec->PrepareEncode(stream.conversion, bytesRead / 2) != 0;
        // A frame that silence suppression drops is never coded. In a talk spurt the
        // step depends on the coded frame (a failed frame counts as no voice, an empty
        // one ends the spurt), so it is coded first; outside one, only when it is sent.
        int payloadBytes = 0;
        const auto code = [&] {
            if (!stream.codec->HasPreparedFrame()) {
                return;
            }
            payloadBytes = stream.codec->EncodePrepared(
                stream.payload, std::min<int>(stream.frameBytes, sizeof(stream.payload)));
            // Clearing the voice flag before VoiceActivityStep lets a failure within a talk spurt
            // end it like an empty frame.
            if (payloadBytes == CAudioCodecBase::kEncodeFailed) {
                voiced = false;
                payloadBytes = 0;
            }
        };
        const bool codedFirst = voiced || stream.talkSpurt;
        if (codedFirst) {
            code();
        }
        // Called once for every frame read, sent or not, because the timers and the talk spurt are
        // advanced here.
        const bool send = VoiceActivityStep(stream, voiced, payloadBytes);
        if (send && !codedFirst) {
            code();
        }
        DWORD encoded = 0;
        stream.codec->GetEncodedByteCount(&encoded);
        // Stored over the old value, while the other two counters add up frame by frame.
        m_dwEncodedBytes.store(encoded, std::memory_order_relaxed);
        if (send) {
            // A frame that does not fit the largest datagram is dropped and takes no ID.
            if (payloadBytes <= stream.writer.PayloadRoom()) {
                // The bytes are put in place first; CommitSubFrame then makes them part of the
                // datagram and moves SubFrameCount, which ends the loop.
                std::memcpy(stream.writer.NextPayload(), stream.payload,
                            static_cast<std::size_t>(payloadBytes));
                stream.writer.CommitSubFrame(payloadBytes, static_cast<WORD>(stream.packetId));
                ++stream.packetId;
                m_dwBytesAfterEncoding.fetch_add(static_cast<DWORD>(payloadBytes),
                                                 std::memory_order_relaxed);
            }
        }
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x00000010 is 32 ms.
        const DWORD elapsed = timeGetTime() - startMs;
        stream.encodeTotalMs += elapsed;
        ++stream.encodeCycles;
        if (elapsed >= kLongEncodeMs) {
            ++stream.longEncodeCycles;
            DebugPrint("WARNING: Encode time: %d ms, Average encode time: %d ms!",
                       static_cast<int>(elapsed),
                       static_cast<int>(stream.encodeTotalMs / stream.encodeCycles));
        }
    }
    if (stream.writer.SubFrameCount() > 0) {
        const int length = stream.writer.Finish();
        stream.socket->Send(stream.datagram, length);
        // Audio takes the place of a keep-alive, so the period starts again.
        stream.keepAliveTimer.Reset();
        stream.passBusy = true;
        stream.ringStuck = false;
    }
}

// Follows the voice state frame by frame and decides whether the frame is sent. With a VAD time of
// 200 ms, the first voiced frame opens the spurt, and m_bVoiceActive rises on the first voiced
// frame after those 200 ms. One unvoiced frame ends the spurt and lowers the flag. A VAD time of 0
// never raises it.
bool CAudioTxFilter::VoiceActivityStep(Stream& stream, bool voiced, int payloadBytes) {
    const WORD silenceMs = m_wSilenceSuppressionTime.load(std::memory_order_relaxed);
    const WORD vadMs = m_wVadTime.load(std::memory_order_relaxed);
    if (voiced) {
        if (!stream.talkSpurt) {
            stream.talkSpurt = true;
            stream.vadTimer.Restart(vadMs);
            stream.suppressed = false;
        } else if (!m_bVoiceActive.load(std::memory_order_relaxed) && vadMs != 0 &&
                   stream.vadTimer.IsExpired()) {
            m_bVoiceActive.store(true, std::memory_order_relaxed);
        }
    } else if (stream.talkSpurt) {
        stream.talkSpurt = false;
        m_bVoiceActive.store(false, std::memory_order_relaxed);
        if (payloadBytes != 0) {
            // Frames keep going out during the silence time: with 500 ms, unvoiced frames are sent
            // until it runs out, then the branch below stops them. With 0 that branch is never
            // taken and they go on.
            stream.silenceTimer.Restart(silenceMs);
        } else {
            // An empty frame stops the audio at once, whatever the silence time. SendControl sends
            // the stop later in the same pass, after any datagram with the spurt's last frames.
            m_bStopRequest.store(true, std::memory_order_relaxed);
            stream.suppressed = true;
        }
    } else if (silenceMs != 0 && !stream.suppressed && stream.silenceTimer.IsExpired()) {
        // The suppressed flag set with it keeps this branch from asking for another stop on each
        // further silent frame.
        m_bStopRequest.store(true, std::memory_order_relaxed);
        stream.suppressed = true;
    }
    return !stream.suppressed;
}

// Does one of three things per pass, the audio stop before the keep-alive. The thread waits only
// when neither was due, so after sending one the next pass follows at once.
void CAudioTxFilter::SendControl(Stream& stream) {
    if (m_bStopRequest.load(std::memory_order_acquire)) {
        BYTE stop[kAudioStopBytes];
        const int length = WriteAudioStop(stop, m_wClientId.load(std::memory_order_relaxed));
        const int sent = stream.socket->Send(stop, length);
        if (sent != length) {
            DebugPrint("****ERROR*** Failed to send audio stop message!!! ... Bytes Sent: %d ",
                       sent);
        }
        stream.keepAliveTimer.Reset();
        // Cleared whether or not the send succeeded: a failure is logged, not repeated.
        m_bStopRequest.store(false, std::memory_order_relaxed);
        m_bVoiceActive.store(false, std::memory_order_relaxed);
        // The next voiced frame opens a new spurt and restarts the VAD timer. The suppressed flag
        // is left alone, so frames still in the ring after a Stop can go out.
        stream.talkSpurt = false;
    } else if (stream.keepAliveTimer.IsExpired()) {
        BYTE keepAlive[kKeepAliveBytes];
        const int length = WriteKeepAlive(keepAlive);
        const int sent = stream.socket->Send(keepAlive, length);
        if (sent != length) {
            DebugPrint("****ERROR*** Failed to keep alive message!!! ... Bytes Sent: %d ", sent);
        }
        stream.keepAliveTimer.Reset();
    } else {
        WaitForWork(stream);
    }
}

void CAudioTxFilter::WaitForWork(Stream& stream) {
    const DWORD pollMs = m_bRingMode ? stream.pollSleep : kPollSleepEndpoint;
    // Without a wake event each wait is a plain sleep, even after a busy pass.
    if (!m_wakeEvent.IsValid()) {
        Sleep(pollMs);
        return;
    }
    const bool ended = m_bInputEnded.load(std::memory_order_acquire);
    // Another packet or datagram may be waiting: the next pass looks at once. A ring
    // that drains after a stop keeps the poll's rhythm, which decides what it still gives.
    if (stream.passBusy && !ended) {
        return;
    }
    const bool signalled = m_bRingMode ? stream.ringSignals : stream.endpointSignals;
    // A new threshold may have missed a packet that came meanwhile: look once more.
    if (stream.endpointThreshold && WaitForDatagramFrames(stream)) {
        return;
    }
    // The short poll is the default; the long wait below needs a working signal, an input that has
    // not ended, a ring that is not stuck and timers on the real clock.
    DWORD waitMs = pollMs;
    if (signalled && !ended && !(stream.ringReadable && stream.ringStuck) &&
        TimersRunOnTheRealClock()) {
        // Sleeps until the nearest timer: with 700 ms left for the keep-alive, 120 for the VAD and
        // 0 for silence, 120. A zero there means nothing to wait for and is passed over; taking it
        // as the minimum would make the loop spin.
        waitMs = stream.keepAliveTimer.GetRemaining();
        for (const DWORD left :
             {stream.vadTimer.GetRemaining(), stream.silenceTimer.GetRemaining()}) {
            if (left != 0) {
                waitMs = std::min(waitMs, left);
            }
        }
    }
    m_wakeEvent.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs));
}

// False lets the caller go on to its wait, either because the endpoint already has the right
// threshold or because it cannot miss anything by the change.
bool CAudioTxFilter::WaitForDatagramFrames(Stream& stream) {
    // The device hands over 10 ms packets; a datagram needs whole codec frames. Waking
    // for each packet would only move it into the ring.
    const int missingBytes = std::max(stream.packetBytes - m_pRingBuffer->GetCount(), 0);
    // The ring holds 16-bit mono, so two bytes stand for one device frame: with 640 bytes to a
    // datagram and 200 in the ring, 440 are missing and the threshold is 220. A full ring still
    // gives 1.
    const auto threshold = static_cast<UINT32>(std::max(missingBytes / 2, 1));
    if (threshold == stream.eventThreshold) {
        return false;
    }
    if (FAILED(stream.audioClient->SetEventThreshold(threshold))) {
        // Not tried again during this stream; the endpoint's plain signal is used from here on.
        stream.endpointThreshold = false;
        return false;
    }
    // Going from 320 down to 100, a packet of 160 may already be waiting that gave no signal under
    // the old value. The repeated pass picks it up.
    const bool lowered = threshold < stream.eventThreshold;
    stream.eventThreshold = threshold;
    return lowered;
}

// Must run before Thread releases the clients. The closing audio stop is sent even if one has just
// gone out, so the stream's end does not depend on the voice state.
void CAudioTxFilter::EndStream(Stream& stream) {
    BYTE stop[kAudioStopBytes];
    const int length = WriteAudioStop(stop, m_wClientId.load(std::memory_order_relaxed));
    const int sent = stream.socket->Send(stop, length);
    if (sent != length) {
        DebugPrint("****ERROR*** Failed to send final audio stop message!!! ... Bytes Sent: %d ",
                   sent);
    }
    // Also guards the division when no frame was ever read.
    if (stream.encodeCycles != 0) {
        DebugPrint(
            "Average encode time: %d ms, Cumulative Encode cycles: %d, Cumulative Encode cycle "
            "times > 20ms: %d.",
            static_cast<int>(stream.encodeTotalMs / stream.encodeCycles),
            static_cast<int>(stream.encodeCycles), static_cast<int>(stream.longEncodeCycles));
    }
    if (stream.endpointStarted) {
        const HRESULT hr = stream.audioClient->Stop();
        if (FAILED(hr)) {
            DebugPrint("CAudioTxFilter::Thread: m_pAudioClient->Stop: hr: 0x%08x",
                       static_cast<unsigned>(hr));
        }
    }
}
