// The receive filter driven without its thread: the way of the fuzz target and tests
// into the path from a received datagram to the ring. Runs on the caller's thread only.
#include <algorithm>

#include "audio/audio_rx_loop_state.h"

CAudioRxFilter::CDatagramFeed::CDatagramFeed() : m_pFilter(new CAudioRxFilter(NoThread{})) {}

CAudioRxFilter::CDatagramFeed::~CDatagramFeed() {
    if (m_pState) {
        m_pFilter->CleanUp(*m_pState);
    }
}

void CAudioRxFilter::CDatagramFeed::SetUp(int deviceRate, int bytesPerSample) {
    CAudioRxFilter& filter = *m_pFilter;
    if (m_pState) {
        filter.CleanUp(*m_pState);
    }
    m_pState = std::make_unique<LoopState>(
        static_cast<BYTE>(filter.m_nAudioCodec.load(std::memory_order_acquire) & 0xFF));
    // As the thread finds an output that is neither an endpoint nor ASIO.
    const bool eightBit = bytesPerSample == 1;
    filter.m_nNumChannels = 1;
    filter.m_nBytesPerSample = eightBit ? 1 : 2;
    filter.m_bTelephoneOutput.store(eightBit, std::memory_order_release);
    filter.m_nDeviceRate.store(deviceRate, std::memory_order_release);
    filter.m_nDeviceChannels = 1;
    filter.SetUpCodec(*m_pState);
}

BYTE* CAudioRxFilter::CDatagramFeed::ReceiveBuffer() {
    return m_pState->receiveBuffer;
}

void CAudioRxFilter::CDatagramFeed::Take(int length) {
    m_pFilter->TakeDatagram(*m_pState, std::clamp(length, 0, kAudioDatagramMaxBytes));
    m_pFilter->Play(*m_pState);
}

// The room DecodeAudioReceivePacket gives the codec; the two change together.
int CAudioRxFilter::CDatagramFeed::DecodeRoom() const {
    return std::min(m_pState->codec->GetNativeFrameSamples() * 2, kDecodeBufferBytes);
}
