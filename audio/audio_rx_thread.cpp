// The receive thread: waiting for the configuration, set-up, the loop and clean-up.
#include <chrono>

#include "audio/audio_rx_loop_state.h"
#include "base/ip_socket.h"
#include "base/ring_buffer.h"

namespace {

void TraceMixFormat(const WAVEFORMATEXTENSIBLE& format) {
    const WAVEFORMATEX& f = format.Format;
    // The sub-format, channel mask and valid bits have a meaning only under the extensible tag, so
    // the other branch leaves them out.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const GUID& g = format.SubFormat;
        DebugPrint(
            "CAudioRxFilter::Thread: Primary GetMixFormat: Extensible Format: %04x: "
            "%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x, channels: %d, mask: %d, "
            "samples/sec: %d, align: %d, avg: %d, bits/sample: %d, valid: %d, s/b: %d, size: %d",
            f.wFormatTag, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
            g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7], f.nChannels,
            static_cast<int>(format.dwChannelMask), static_cast<int>(f.nSamplesPerSec),
            f.nBlockAlign, static_cast<int>(f.nAvgBytesPerSec), f.wBitsPerSample,
            format.Samples.wValidBitsPerSample, format.Samples.wValidBitsPerSample, f.cbSize);
    } else {
        DebugPrint(
            "CAudioRxFilter::Thread: Primary GetMixFormat: Format: %d, channels: %d, "
            "samples/sec: %d, align: %d, avg: %d, bits/sample: %d, size: %d",
            f.wFormatTag, f.nChannels, static_cast<int>(f.nSamplesPerSec), f.nBlockAlign,
            static_cast<int>(f.nAvgBytesPerSec), f.wBitsPerSample, f.cbSize);
    }
}

}  // namespace

void CAudioRxFilter::Thread() {
    const nubrix::trace::CThreadDebugPrefix prefix(&m_debugPrefix);
    if (!WaitForConfiguration()) {
        return;
    }
    auto state = std::make_unique<LoopState>(
        static_cast<BYTE>(m_nAudioCodec.load(std::memory_order_acquire) & 0xFF));
    if (SetUp(*state)) {
        m_bReceiving.store(true, std::memory_order_release);
        while (!IsStopRequested() && ReceivePass(*state)) {
        }
        m_bReceiving.store(false, std::memory_order_release);
    }
    CleanUp(*state);
}

// Socket and codec may be set in either order by other threads, so both are polled until present.
// Returns false only when a stop is requested while waiting.
bool CAudioRxFilter::WaitForConfiguration() {
    DebugPrint("CAudioRxFilter::Thread: Entry: AudioSocket: %p, AudioCodec: %d",
               static_cast<void*>(m_pAudioSocket.load(std::memory_order_acquire)),
               m_nAudioCodec.load(std::memory_order_acquire));
    while (m_pAudioSocket.load(std::memory_order_acquire) == nullptr ||
           m_nAudioCodec.load(std::memory_order_acquire) == -1) {
        // Bounds the wait to a millisecond, so that the conditions and the stop request are looked
        // at again even if nobody signals the event.
        m_wakeEvent.Wait(std::chrono::milliseconds(1));
        DebugPrint("CAudioRxFilter::Thread: Wait: AudioSocket: %p, AudioCodec: %d",
                   static_cast<void*>(m_pAudioSocket.load(std::memory_order_acquire)),
                   m_nAudioCodec.load(std::memory_order_acquire));
        if (IsStopRequested()) {
            return false;
        }
    }
    DebugPrint("CAudioRxFilter::Thread: AudioSocket: %p, AudioCodec: %d",
               static_cast<void*>(m_pAudioSocket.load(std::memory_order_acquire)),
               m_nAudioCodec.load(std::memory_order_acquire));
    return true;
}

// Picks the output, then sets up the codec to suit it. The codec comes last because the device
// rate and the sample size depend on which output was found. A missing device is not a failure:
// the thread still receives and decodes.
bool CAudioRxFilter::SetUp(LoopState& state) {
    // The graph's native format; an 8-bit one marks the telephone interface.
    const int nativeBytesPerSample = m_nBytesPerSample;
    m_pPrimaryAudioClient.reset();
    m_pRenderClient.reset();
    m_bPrimaryStarted = false;
    // From here on the decoder delivers 16-bit mono, which is what Render reads from the ring.
    // Only the telephone case below changes the sample size.
    m_nNumChannels = 1;
    m_nBytesPerSample = 2;

    // COM has to be ready on this thread before the enumerator can be created. A thread that
    // already has it gets S_FALSE, which passes this check.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        DebugPrint("CAudioRxFilter::Thread: CoInitializeEx: hr: 0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    hr = CoCreateInstance(CLSID_MMDeviceEnumerator, &state.enumerator);
    if (FAILED(hr)) {
        DebugPrint("CAudioRxFilter::Thread: CoCreateInstance: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    DebugPrint("CAudioRxFilter::Thread: Set Ouptut Device Name: %s", m_szOutputDeviceName);
    // The index found by SelectDevice counts within this collection, so OpenEndpoint must take the
    // device from the same one.
    hr = state.enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &m_pDeviceCollection);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioRxFilter::Thread: EnumAudioEndpoints: Unable to retrieve device collection: "
            "hr: 0x%08x",
            static_cast<unsigned>(hr));
        return false;
    }
    UINT index = 0;
    BYTE isAsio = 0;
    const bool found =
        SelectDevice(m_pDeviceCollection.get(), m_szOutputDeviceName, &index, &isAsio);
    m_bAsioDriver.store(isAsio, std::memory_order_release);
    DebugPrint(
        "CAudioRxFilter::Thread: Primary: %s, bFound: %d, index: %d, Speaker: %s, bSFound: %d, "
        "index: %d",
        m_szOutputDeviceName, found ? 1 : 0, static_cast<int>(index), m_szSpeakerDeviceName, 0, 0);
    DebugPrint("CAudioRxFilter::Thread: bAsioDriver: %d, secondary Asio: %d", isAsio, 0);

    // Tested before found, which is true for an ASIO driver as well; the index then names no
    // endpoint and must not be opened.
    if (isAsio != 0) {
        m_nDeviceRate.store(m_nSampleRateInHz, std::memory_order_release);
        m_nDeviceChannels = m_nNumChannels;
    } else if (found) {
        if (!OpenEndpoint(index, state)) {
            return false;
        }
        // Set only after every step of OpenEndpoint has succeeded, because Render uses the audio
        // and render clients on the strength of this flag.
        state.endpointFound = true;
    } else {
        // Nothing to open: the decoder delivers at the native rate. For the telephone
        // interface in 8-bit samples, which its channel reads from the ring.
        m_nDeviceRate.store(m_nSampleRateInHz, std::memory_order_release);
        m_nDeviceChannels = m_nNumChannels;
        // With a wider native format no flag is set, and Render goes on emptying the ring without
        // playing it.
        if (nativeBytesPerSample == 1) {
            m_nBytesPerSample = 1;
            m_bTelephoneOutput.store(true, std::memory_order_release);
        }
    }
    state.enumerator.reset();
    m_pDeviceCollection.reset();
    SetUpCodec(state);
    return true;
}

// Opens the endpoint in the order WASAPI demands: activate, read the mix format, initialize, and
// only then ask for the buffer size and the render service. On failure it returns at once and
// leaves what it has opened to CleanUp.
bool CAudioRxFilter::OpenEndpoint(UINT index, LoopState& state) {
    {
        // CleanUp releases m_pOutputDevice under the same mutex, so other users of the device must
        // hold it too. The lock ends before the stream is set up.
        std::lock_guard<std::mutex> lock(m_outputDeviceMutex);
        const HRESULT hr = m_pDeviceCollection->Item(index, &m_pOutputDevice);
        if (FAILED(hr)) {
            DebugPrint("CAudioRxFilter::Thread: Unable to retrieve primary device %d: %x",
                       static_cast<int>(index), static_cast<unsigned>(hr));
            return false;
        }
        // The call takes a plain float by address, so the atomic is copied out and whatever value
        // results is stored back.
        float fraction = m_fOutputVolume.load(std::memory_order_relaxed);
        SetAudioOutputDeviceVolume(m_pOutputDevice.get(),
                                   m_nOutputLevel.load(std::memory_order_relaxed), &fraction);
        m_fOutputVolume.store(fraction, std::memory_order_relaxed);
        const HRESULT activated = m_pOutputDevice->Activate(&m_pPrimaryAudioClient);
        if (FAILED(activated)) {
            DebugPrint("CAudioRxFilter::Thread: Primary Activate: hr: 0x%08x",
                       static_cast<unsigned>(activated));
            return false;
        }
    }
    HRESULT hr = m_pPrimaryAudioClient->GetMixFormat(&state.mixFormat);
    if (FAILED(hr)) {
        DebugPrint("CAudioRxFilter::Thread: Primary GetMixFormat: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    // Render steps through the buffer by this channel count, and SetUpCodec passes the rate on to
    // the decoder.
    m_nDeviceChannels = state.mixFormat.Format.nChannels;
    m_nDeviceRate.store(static_cast<int>(state.mixFormat.Format.nSamplesPerSec),
                        std::memory_order_release);
    TraceMixFormat(state.mixFormat);
    // REFERENCE_TIME counts in units of 100 ns, so 10000000 of them make one second.
    constexpr REFERENCE_TIME kOneSecond = 10000000;
    // Shared mode requires a period of 0. No event flag is given, so Render finds free room by
    // asking for the padding.
    hr = m_pPrimaryAudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kOneSecond, 0,
                                           &state.mixFormat);
    if (FAILED(hr)) {
        DebugPrint("CAudioRxFilter::Thread: Primary Initialize: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    // The engine decides the real size, which may differ from the second asked for; Render works
    // out the free frames from this one.
    hr = m_pPrimaryAudioClient->GetBufferSize(&m_nBufferFrames);
    if (FAILED(hr)) {
        DebugPrint("CAudioRxFilter::Thread: GetBufferSize: Primary: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    hr = m_pPrimaryAudioClient->GetService(&m_pRenderClient);
    if (FAILED(hr)) {
        DebugPrint("CAudioRxFilter::Thread: Primary GetService: hr: 0x%08x",
                   static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

void CAudioRxFilter::SetUpCodec(LoopState& state) {
    CAudioCodecChannel& codec = *state.codec;
    const int deviceRate = m_nDeviceRate.load(std::memory_order_relaxed);
    codec.SetEncodedAudioFormat(m_nEncodedChannels, m_nEncodedBytesPerSample, m_nEncodedRate);
    codec.SetNativeAudioFormat(m_nNumChannels, m_nBytesPerSample, deviceRate);
    DebugPrint(
        "CAudioRxFilter::Thread: call AudioReceiveCodec.SetNativeAudioFormat: channels: %d, "
        "bytes/samples: %d, rate: %d, device rate: %d",
        m_nNumChannels, m_nBytesPerSample, m_nSampleRateInHz, deviceRate);
    codec.InitializeDecoder();
    if (m_bEchoCancellation != 0) {
        codec.EnableEchoCancellation(0);
        codec.SetEchoReference(m_pEchoReference);
        DebugPrint("Enabling Rx Echo Cancellation ...!");
    }
    codec.SetEncryption(m_nEncryption, nullptr, 0);
    m_pAudioReceiveCodec = &codec;

    state.frameMs = codec.GetFrameMs();
    m_nJitterBufferSize.store(m_bAdaptiveJitterBuffer != 0 ? state.frameMs : m_nJitterBufferMs,
                              std::memory_order_relaxed);
    const int bytesPerMs = m_nSampleRateInHz * m_nBytesPerSample / 1000;
    state.bytesPerMs = static_cast<WORD>(bytesPerMs > 0 ? bytesPerMs : 1);
    state.packetMs = static_cast<WORD>(m_nFramesPerPacket * state.frameMs);
    m_jitterBuffer.Reset();
    state.lastArrival = 0;
    state.expectedPacketId = 1;
    state.expectedPacketIdSet = false;
}

// Runs on the receive thread after the loop or a failed set-up, so any of these pointers may still
// be null; resetting a null one does nothing.
void CAudioRxFilter::CleanUp(LoopState& state) {
    const bool asio = m_bAsioDriver.load(std::memory_order_relaxed) != 0;
    // The stream is stopped while the client still exists.
    if (!asio && m_pPrimaryAudioClient) {
        m_pPrimaryAudioClient->Stop();
    }
    state.enumerator.reset();
    m_pDeviceCollection.reset();
    // The services go before the client that handed them out, and the client before its device.
    state.channelVolume.reset();
    m_pRenderClient.reset();
    m_pPrimaryAudioClient.reset();
    {
        std::lock_guard<std::mutex> lock(m_outputDeviceMutex);
        m_pOutputDevice.reset();
    }
    // Cleared first, so that the member does not point at a destroyed codec.
    m_pAudioReceiveCodec = nullptr;
    state.codec.reset();
}
