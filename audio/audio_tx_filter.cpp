// The transmit filter's setters; they run on the user-interface thread. The thread's
// body is in audio_tx_thread.cpp.
#include "audio/audio_tx_filter.h"

#include <cstring>
#include <string>

#include "platform/coreaudio/endpoint_volume.h"
#include "platform/win32/text.h"
#include "platform/win32/thread.h"

CAudioTxFilter::CAudioTxFilter()
    : m_pRingBuffer(std::make_unique<CRingBuffer>(kRingBytes, "Transmit")) {
    m_pRingBuffer->DisableInput();
    Start();
    // A late pass delays the interface's audio; the thread's lines go through the trace
    // queue, so the Debug_Log never holds it up.
    SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
}

// The qualifier matters: this class's own Stop only asks for an audio stop and marks the ring's
// end, and leaves the thread running. The thread has to end here, while the members it uses still
// exist.
CAudioTxFilter::~CAudioTxFilter() {
    CThread::Stop();
}

// Wakes the thread from its set-up wait or from WaitForWork, so that it sees the stop request
// without sitting out the timeout.
void CAudioTxFilter::OnStopRequested() {
    m_wakeEvent.Set();
}

int CAudioTxFilter::SetDebugInfo(int /*unused*/, const char* prefix, DebugLineCallback writer) {
    SetDebugPrefix(prefix);
    m_debugPrefix.Set(prefix);
    m_pRingBuffer->SetName("Transmit ");
    if (writer != nullptr) {
        SetDebugLogCallback(writer);
    }
    return 0;
}

// OpenInput copies the name once, so a call after that does not move a running stream to another
// device.
int CAudioTxFilter::SetInputDeviceName(const char* name) {
    DebugPrint("CAudioTxFilter::SetInputDeviceName: Set Input Device Name: %s", name);
    const std::string_view text(name);
    // The limit counts units, not bytes: the buffer has 3 bytes for each of the 255 units and one
    // for the terminator, 766 in all.
    const std::size_t bytes = nubrix::text::PrefixBytesForUnits(text, kMaxInputDeviceNameUnits);
    std::lock_guard lock(m_endpointMutex);
    std::memcpy(m_szInputDeviceName, name, bytes);
    m_szInputDeviceName[bytes] = '\0';
    return 0;
}

int CAudioTxFilter::SetSocket(CIpSocket* socket) {
    DebugPrint("CAudioTxFilter::SetSocket: %p", static_cast<void*>(socket));
    // Pairs with the acquire loads in Thread, which keeps the pointer it loads after its wait: a
    // later socket does not reach a running stream. The filter does not own the socket, which must
    // outlive the thread's use of it.
    m_pAudioSocket.store(socket, std::memory_order_release);
    return 0;
}

int CAudioTxFilter::SetEncodedAudioFormat(int channels, int bytesPerSample, int rate) {
    m_nEncodedChannels = channels;
    m_nEncodedBytesPerSample = bytesPerSample;
    m_nEncodedRate = rate;
    return 0;
}

int CAudioTxFilter::SetAgc(bool on, WORD level) {
    m_bAgc = on;
    m_wAgcLevel = level;
    return 0;
}

int CAudioTxFilter::SetSilenceSuppressionTime(WORD ms) {
    m_wSilenceSuppressionTime.store(ms, std::memory_order_relaxed);
    return 0;
}

// How long speech has to last before GetVoiceActive reports it. At 0 the flag is never raised;
// whether frames are sent does not depend on it.
int CAudioTxFilter::SetVadTime(WORD ms) {
    m_wVadTime.store(ms, std::memory_order_relaxed);
    return 0;
}

int CAudioTxFilter::SetVbr(bool on) {
    m_bVbr = on;
    return 0;
}

int CAudioTxFilter::SetFramesPerPacket(WORD unused, WORD framesPerPacket) {
    m_wFramesPerPacketUnused = unused;
    m_wFramesPerPacket = framesPerPacket;
    return 0;
}

int CAudioTxFilter::SetComplexity(BYTE offset) {
    m_nComplexityOffset = offset;
    return 0;
}

int CAudioTxFilter::SetQuality(BYTE offset) {
    m_nQualityOffset = offset;
    return 0;
}

int CAudioTxFilter::SetEchoCancellation(bool on, WORD tailMs) {
    m_bEchoCancellation = on;
    m_wEchoTail = tailMs;
    return 0;
}

int CAudioTxFilter::SetEncryption(BYTE mode, const BYTE* /*key*/, WORD /*keyLength*/) {
    m_nEncryptionMode = mode;
    return 0;
}

int CAudioTxFilter::SetAudioCodec(int codecId, CAudioCodecChannel** channel) {
    m_nCodecId = codecId;
    auto codec = std::make_unique<CAudioCodecChannel>(static_cast<BYTE>(codecId & 0xFF));
    codec->SetEncodedAudioFormat(m_nEncodedChannels, m_nEncodedBytesPerSample, m_nEncodedRate);
    // The device rate is provisional here. OpenInput sets the native format again once the
    // endpoint or the ring has fixed the real rate.
    codec->SetNativeAudioFormat(m_nNativeChannels, m_nNativeBytesPerSample, m_nDeviceRate);
    if (m_bAgc) {
        codec->EnableAgc(static_cast<std::int16_t>(m_wAgcLevel));
    }
    if (m_bVbr) {
        codec->EnableVbr();
    }
    if (m_bEchoCancellation) {
        codec->EnableEchoCancellation(m_wEchoTail);
        DebugPrint("Enabling Tx Echo Cancellation ...!");
    }
    if (m_wVadTime.load(std::memory_order_relaxed) != 0 ||
        m_wSilenceSuppressionTime.load(std::memory_order_relaxed) != 0) {
        codec->EnableVad();
    }
    codec->SetComplexityOffset(static_cast<std::int8_t>(m_nComplexityOffset));
    codec->SetQualityOffset(static_cast<std::int8_t>(m_nQualityOffset));
    codec->SetSilenceSuppressionTime(m_wSilenceSuppressionTime.load(std::memory_order_relaxed));
    codec->SetEncryption(m_nEncryptionMode, nullptr, 0);
    codec->InitializeEncoder();
    // A second call would leave the thread with a freed channel: the first one stays.
    if (m_pAudioSendCodecOwner == nullptr) {
        m_pAudioSendCodecOwner = std::move(codec);
        // Published last and with release order, so the thread that acquires the pointer sees a
        // fully configured encoder.
        m_pAudioSendCodec.store(m_pAudioSendCodecOwner.get(), std::memory_order_release);
    }
    if (channel != nullptr) {
        *channel = m_pAudioSendCodecOwner.get();
    }
    return 0;
}

int CAudioTxFilter::GetRingBuffer(CRingBuffer** ring) {
    *ring = m_pRingBuffer.get();
    return 0;
}

int CAudioTxFilter::SetClientId(WORD id) {
    m_wClientId.store(id, std::memory_order_relaxed);
    return 0;
}

int CAudioTxFilter::SetNativeAudioFormat(int inputChannelFormat, int channels, int bytesPerSample,
                                         int rate) {
    // Zero channels stands for a source that pushes its audio in; it is stored as mono, which
    // keeps the channel count usable.
    if (channels == 0) {
        DebugPrint("Configuring Source Filter as Push Source");
        channels = 1;
    }
    m_nInputChannelFormat = inputChannelFormat;
    m_nNativeChannels = channels;
    m_nNativeBytesPerSample = bytesPerSample;
    m_nNativeRate = rate;
    return 0;
}

HRESULT CAudioTxFilter::SetAudioInputLevel(WORD level) {
    // Level, then flag, then device: OpenInput goes the other way, storing the device under the
    // lock before it reads the flag. Whichever side comes second applies the level, so one set
    // while the endpoint is being opened is not lost.
    m_wInputLevel.store(level, std::memory_order_relaxed);
    m_bInputLevelSet.store(true, std::memory_order_release);
    return ApplyInputLevel(level);
}

HRESULT CAudioTxFilter::ApplyInputLevel(WORD level) {
    // Keeps the thread from releasing the device during the call. Having no device is no error:
    // the stored level waits for OpenInput.
    std::lock_guard lock(m_endpointMutex);
    if (m_pCaptureDevice == nullptr) {
        return S_OK;
    }
    std::unique_ptr<IAudioEndpointVolume> volume;
    HRESULT hr = m_pCaptureDevice->Activate(&volume);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioTxFilter::SetAudioInputLevel: Unable to activate primary endpoint volume on "
            "input device: 0x%08x",
            static_cast<unsigned>(hr));
        return hr;
    }
    // The level is a percentage and the endpoint takes a fraction: 75 becomes 0.75.
    hr = volume->SetMasterVolumeLevelScalar(static_cast<float>(level / 100.0));
    if (FAILED(hr)) {
        DebugPrint("CAudioTxFilter::SetAudioInputLevel: Unable to set device volume: 0x%08x",
                   static_cast<unsigned>(hr));
    }
    return hr;
}

int CAudioTxFilter::GetVoiceActive(bool* active) const {
    *active = m_bVoiceActive.load(std::memory_order_relaxed);
    return 0;
}

int CAudioTxFilter::GetStatistics(DWORD* bytesBeforeEncoding, DWORD* encodedBytes,
                                  DWORD* bytesAfterEncoding) const {
    *bytesBeforeEncoding = m_dwBytesBeforeEncoding.load(std::memory_order_relaxed);
    *encodedBytes = m_dwEncodedBytes.load(std::memory_order_relaxed);
    *bytesAfterEncoding = m_dwBytesAfterEncoding.load(std::memory_order_relaxed);
    return 0;
}

int CAudioTxFilter::Stop() {
    DebugPrint("CAudioTxFilter::Stop() ...");
    m_bStopRequest.store(true, std::memory_order_release);
    m_bInputEnded.store(true, std::memory_order_release);
    m_pRingBuffer->MarkEnd();
    // Set last, so that the woken thread finds both flags and the ring's end mark. SendControl
    // then sends the audio stop; the thread itself goes on running.
    m_wakeEvent.Set();
    DebugPrint("CBaseFilter::Stop() returned = 0x%x ", 0);
    return 0;
}
