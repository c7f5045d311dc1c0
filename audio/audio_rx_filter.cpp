// Construction, configuration and the getters; the user-interface thread's side.
#include "audio/audio_rx_filter.h"

#include <cstring>
#include <string_view>

#include "base/ip_socket.h"
#include "base/ring_buffer.h"
#include "platform/win32/text.h"
#include "platform/win32/thread.h"

namespace {

// A null name becomes the empty string. target must hold kDeviceNameBytes, 255 * 3 + 1 = 766
// bytes: up to 3 UTF-8 bytes for each UTF-16 unit and the terminator.
void CopyDeviceName(const char* name, char* target) {
    const std::string_view text = name != nullptr ? name : "";
    const std::size_t bytes =
        nubrix::text::PrefixBytesForUnits(text, CAudioRxFilter::kMaxDeviceNameUnits);
    std::memcpy(target, text.data(), bytes);
    target[bytes] = '\0';
}

}  // namespace

// Delegating first means that the ring and the other members are complete before Start lets the
// thread touch them.
CAudioRxFilter::CAudioRxFilter() : CAudioRxFilter(NoThread{}) {
    Start();
    // A late pass starves the output, as a late transmit pass delays the input.
    SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
}

CAudioRxFilter::CAudioRxFilter(NoThread)
    : m_pRingBuffer(std::make_unique<CRingBuffer>(kRingBytes, "Receive")) {
    // Starved from the start, so nothing plays before the jitter buffer has filled.
    m_pRingBuffer->MarkEnd();
    // Decoded audio stays out until Run opens the input.
    m_pRingBuffer->DisableInput();
}

CAudioRxFilter::~CAudioRxFilter() {
    // The qualified name matters: this class's own Stop only closes the ring. The thread has to
    // end here, before the members it uses are destroyed.
    CThread::Stop();
    m_pDeviceCollection.reset();
}

// A null prefix or callback leaves the earlier setting in place.
int CAudioRxFilter::SetDebugInfo(WORD /*flag*/, const char* prefix, DebugLineCallback callback) {
    if (prefix != nullptr) {
        SetDebugPrefix(prefix);
        m_debugPrefix.Set(prefix);
    }
    m_pRingBuffer->SetName("Receive ");
    if (callback != nullptr) {
        SetDebugLogCallback(callback);
    }
    return 0;
}

int CAudioRxFilter::SetOutputDeviceName(const char* name) {
    DebugPrint("CAudioRxFilter::SetOutputDeviceName: Set Output Device Name: %s",
               name != nullptr ? name : "");
    CopyDeviceName(name, m_szOutputDeviceName);
    return 0;
}

// Plain fields without a lock, as in the other configuration setters: call them before
// SetAudioCodec, whose release store publishes them to the receive thread.
int CAudioRxFilter::SetJitterBuffer(BYTE adaptive, WORD ms) {
    m_bAdaptiveJitterBuffer = adaptive;
    m_nJitterBufferMs = ms;
    return 0;
}

int CAudioRxFilter::SetFramesPerPacket(BYTE framesPerPacket) {
    m_nFramesPerPacket = framesPerPacket;
    return 0;
}

int CAudioRxFilter::SetResequencerDepth(BYTE depth) {
    m_nResequencerDepth = depth;
    return 0;
}

int CAudioRxFilter::SetSocket(CIpSocket* socket) {
    DebugPrint("CAudioRxFilter::SetSocket");
    // Stored before the event is set, so that the woken thread finds the new socket.
    m_pAudioSocket.store(socket, std::memory_order_release);
    // A running thread may wait on the socket it had.
    m_wakeEvent.Set();
    return 0;
}

int CAudioRxFilter::SetEncodedAudioFormat(int channels, int bytesPerSample, int rate) {
    m_nEncodedChannels = channels;
    m_nEncodedBytesPerSample = bytesPerSample;
    m_nEncodedRate = rate;
    return 0;
}

int CAudioRxFilter::SetEchoCancellation(BYTE on, CAudioCodecChannel* reference) {
    m_bEchoCancellation = on;
    m_pEchoReference = reference;
    return 0;
}

int CAudioRxFilter::SetEncryption(BYTE mode, const BYTE* /*key*/, WORD /*keyLength*/) {
    m_nEncryption = mode;
    return 0;
}

// Comes last in the configuration. A plain field changed after this call is no longer published by
// it.
int CAudioRxFilter::SetAudioCodec(int codecId) {
    // Release: the thread that sees the codec sees every setting made before it.
    m_nAudioCodec.store(codecId, std::memory_order_release);
    return 0;
}

int CAudioRxFilter::SetSpeakerDimStep(BYTE /*step*/) {
    return 0;
}

int CAudioRxFilter::SetNativeAudioFormat(int channelFormat, int numChannels, int bytesPerSample,
                                         int sampleRateInHz) {
    DebugPrint(
        "CAudioRxFilter::SetNativeAudioFormat: ChannelFormat: %d, NumChannels: %d, "
        "BytesPerSample: %d, SampleRateInHz: %d",
        channelFormat, numChannels, bytesPerSample, sampleRateInHz);
    // The thread derives its output set-up from these. One byte per sample, with an output that is
    // neither an endpoint nor ASIO, marks the telephone case.
    m_nChannelFormat = channelFormat;
    m_nNumChannels = numChannels;
    m_nBytesPerSample = bytesPerSample;
    m_nSampleRateInHz = sampleRateInHz;
    return 0;
}

int CAudioRxFilter::SetSpeakerOutputDeviceName(const char* name) {
    DebugPrint("CAudioRxFilter::SetSpeakerOutputDeviceName: Set Output Device Name: %s",
               name != nullptr ? name : "");
    CopyDeviceName(name, m_szSpeakerDeviceName);
    return 0;
}

int CAudioRxFilter::SetVolumeRange(int min, int max) {
    // Relaxed order is enough, as the two numbers publish no other data.
    m_nVolumeMin.store(min, std::memory_order_relaxed);
    m_nVolumeMax.store(max, std::memory_order_relaxed);
    return 0;
}

// Starts no thread, since the constructor already did; it only lets decoded audio into the ring.
// Calling it after Stop opens the ring again.
int CAudioRxFilter::Run() {
    DebugPrint("CAudioRxFilter::Run()...");
    m_pRingBuffer->EnableInput();
    return 0;
}

// Hides CThread::Stop and leaves the thread running. Code that wants the thread to end must name
// CThread::Stop, as the destructor does.
int CAudioRxFilter::Stop() {
    DebugPrint("CAudioRxFilter::Stop()...");
    m_pRingBuffer->DisableInput();
    return 0;
}

// The filter keeps ownership, so the pointer is valid only until the filter is destroyed.
int CAudioRxFilter::GetRingBuffer(CRingBuffer** ring) {
    *ring = m_pRingBuffer.get();
    return 0;
}

// Three separate loads while the receive thread may be counting, so the values need not belong to
// the same instant. The pointers must not be null.
int CAudioRxFilter::GetStatistics(DWORD* bytesBeforeDecoding, DWORD* decodedByteCount,
                                  DWORD* bytesAfterDecoding) {
    *bytesBeforeDecoding = m_nBytesBeforeDecoding.load(std::memory_order_relaxed);
    *decodedByteCount = m_nDecodedByteCount.load(std::memory_order_relaxed);
    *bytesAfterDecoding = m_nBytesAfterDecoding.load(std::memory_order_relaxed);
    return 0;
}

// The two counts are likewise read one after the other, not as one snapshot.
int CAudioRxFilter::GetPacketCounts(DWORD* received, DWORD* lost) {
    *received = m_nPacketsReceived.load(std::memory_order_relaxed);
    *lost = m_nPacketsLost.load(std::memory_order_relaxed);
    return 0;
}

// Reading and clearing the peak in one exchange keeps a peak that arrives in between from being
// erased unread. Each call consumes the peak: if 35 is stored, the first call returns 35 and the
// next 0, unless a new peak came in. The size is not reset.
int CAudioRxFilter::GetPeakJitter(WORD* peak, WORD* size) {
    *peak = m_nPeakJitter.exchange(0, std::memory_order_relaxed);
    *size = m_nJitterBufferSize.load(std::memory_order_relaxed);
    return 0;
}

// Static and free of filter state: the result depends on the arguments passed to CJitterBuffer
// alone.
void CAudioRxFilter::ComputeJitter(DWORD arrival, DWORD lastArrival, WORD packetMs,
                                   std::int16_t* jitter) {
    *jitter = CJitterBuffer::ComputeJitter(arrival, lastArrival, packetMs);
}

// Unlike ComputeJitter this works on m_jitterBuffer, which has no lock, so it belongs on the
// receive thread.
bool CAudioRxFilter::AdaptJitterBuffer(std::int16_t jitter, WORD frameMs, WORD* size) {
    return m_jitterBuffer.Adapt(jitter, frameMs, size);
}
