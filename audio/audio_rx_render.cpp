// Playing the ring on the endpoint stream as 32-bit floats, and the stream volume.
// Receive thread only; nothing here allocates.
#include <cstring>

#include "audio/audio_rx_loop_state.h"
#include "base/ring_buffer.h"

namespace {

// Stream volumes the output fraction selects in tenths.
constexpr float kVolumeTable[11] = {0.0f, 0.01f, 0.02f, 0.04f, 0.075f, 0.1f,
                                    0.2f, 0.4f,  0.6f,  0.8f,  1.0f};

// One frame of the device's channels for sample v; channels past the second stay as
// the buffer has them.
void WriteFrame(float* frame, int deviceChannels, int channelFormat, float v) {
    // On a one-channel device only frame[0] belongs to this frame. frame[1] would be the next
    // frame's sample, or lie past the end of the buffer for the last frame, so it is written only
    // from two channels up.
    if (channelFormat == 0 || deviceChannels < 2) {
        frame[0] = v;
        if (deviceChannels >= 2) {
            frame[1] = v;
        }
        return;
    }
    // Formats 1 and 2 play on one side and write an explicit zero to the other, because GetBuffer
    // hands out memory whose old content would otherwise be heard.
    switch (channelFormat) {
        case 1:
            frame[0] = v;
            frame[1] = 0.0f;
            break;
        case 2:
            frame[0] = 0.0f;
            frame[1] = v;
            break;
        default:
            frame[0] = v;
            frame[1] = v;
            break;
    }
}

}  // namespace

// Moves at most one block from the ring to the endpoint and starts the stream the first time it
// gets that far. Returning false ends the receive loop, and with it the thread. skipRest tells
// Play to leave the volume alone in this pass.
bool CAudioRxFilter::Render(LoopState& state, bool* skipRest) {
    *skipRest = false;
    // ASIO and the telephone channel read the ring themselves.
    if (m_bAsioDriver.load(std::memory_order_relaxed) != 0 ||
        m_bTelephoneOutput.load(std::memory_order_relaxed) || m_pRingBuffer->IsStarved()) {
        return true;
    }
    // Goes in as the room in renderBlock and comes back as the bytes read. A full block of 4096
    // bytes is 2048 samples, hence 2048 frames.
    int bytes = LoopState::kRenderBlockBytes;
    m_pRingBuffer->Read(state.renderBlock, &bytes);
    // The ring holds 16-bit mono samples: one frame per sample.
    const auto frames = static_cast<UINT32>(bytes / 2);
    // Without an endpoint the block just read is discarded, so the ring still drains at this
    // point.
    if (state.endpointFound && frames > 0) {
        UINT32 queued = 0;
        m_pPrimaryAudioClient->GetCurrentPadding(&queued);
        // The first test guards the unsigned subtraction, which would wrap to a huge number if
        // queued exceeded the total. With 48000 frames in total and 47000 queued, 1000 are free,
        // and a block of 2048 does not fit.
        if (m_nBufferFrames < queued || m_nBufferFrames - queued < frames) {
            DebugPrint(
                "CAudioRxFilter::Thread: Insufficent primary buffer size available: total: %d. "
                "full: %d, needed: %d",
                static_cast<int>(m_nBufferFrames), static_cast<int>(queued),
                static_cast<int>(frames));
            // A full endpoint buffer is no failure: the thread pauses so that the device can play
            // some of it, and the loop goes on.
            Pause();
            *skipRest = true;
            return true;
        }
        BYTE* data = nullptr;
        const HRESULT hr = m_pRenderClient->GetBuffer(frames, &data);
        // Success codes other than 0 are logged too, but only a failure or a null pointer ends the
        // thread.
        if (hr != 0) {
            DebugPrint(
                "CAudioRxFilter::Thread: Primary GetBuffer: client: %p, bytes: %d, frames: %d, "
                "hr: 0x%08x",
                static_cast<void*>(m_pRenderClient.get()), bytes, static_cast<int>(frames),
                static_cast<unsigned>(hr));
        }
        if (FAILED(hr) || data == nullptr) {
            DebugPrint("CAudioRxFilter::Thread: Primary GetBuffer: hr: 0x%08x",
                       static_cast<unsigned>(hr));
            return false;
        }
        const int channels = m_nDeviceChannels;
        auto* out = reinterpret_cast<float*>(data);
        for (UINT32 i = 0; i < frames; ++i) {
            std::int16_t sample = 0;
            std::memcpy(&sample, state.renderBlock + i * 2, sizeof sample);
            // Dividing by 32768 maps the samples to -1.0 up to just below 1.0: -32768 gives -1.0
            // and 16384 gives 0.5.
            WriteFrame(out + static_cast<std::size_t>(i) * channels, channels, m_nChannelFormat,
                       static_cast<float>(sample / 32768.0));
        }
        // Hands over exactly the frames that GetBuffer reserved; the two calls must stay paired
        // before the next GetBuffer.
        const HRESULT released = m_pRenderClient->ReleaseBuffer(frames, 0);
        if (FAILED(released)) {
            DebugPrint("CAudioRxFilter::Thread: Primary: ReleaseBuffer: hr: 0x%08x",
                       static_cast<unsigned>(released));
            return false;
        }
    }
    // A starved ring returns further up, so the stream starts only after Prime has seen enough
    // audio, and after the first block has been queued.
    if (state.endpointFound && !m_bPrimaryStarted) {
        const HRESULT hr = m_pPrimaryAudioClient->Start();
        if (FAILED(hr)) {
            DebugPrint("CAudioRxFilter::Thread: Primary Start: hr: 0x%08x",
                       static_cast<unsigned>(hr));
            return false;
        }
        DebugPrint("CAudioGraph::Thread: call m_pPrimaryAudioClient->Start");
        m_bPrimaryStarted = true;
        const HRESULT service = m_pPrimaryAudioClient->GetService(&state.channelVolume);
        if (FAILED(service)) {
            DebugPrint(
                "CAudioRxFilter::SetAudioOutputVolume: Unable to get primary "
                "IID_IChannelAudioVolume service: 0x%08x",
                static_cast<unsigned>(service));
            // Playing goes on without the volume service; ApplyStreamVolume finds the pointer null
            // and returns.
            state.channelVolume.reset();
        }
    }
    return true;
}

// Compares the wanted volume with the stream's own in each pass that reaches it, so a new
// m_fOutputVolume takes effect without any signal to this thread. Failures here are logged or
// ignored, and do not stop playback.
void CAudioRxFilter::ApplyStreamVolume(LoopState& state) {
    if (!state.endpointFound || !m_bPrimaryStarted || !state.channelVolume) {
        return;
    }
    IChannelAudioVolume& volume = *state.channelVolume;
    UINT32 channels = 0;
    HRESULT hr = volume.GetChannelCount(&channels);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioRxFilter::Thread: Unable to get primary channel count ... Error Code: 0x%08x",
            static_cast<unsigned>(hr));
        return;
    }
    if (channels == 0) {
        return;
    }
    float current = 0.0f;
    // The last channel stands for all of them, as the loop below gives every channel the same
    // volume.
    if (FAILED(volume.GetChannelVolume(channels - 1, &current))) {
        current = 0.0f;
    }
    float fraction = m_fOutputVolume.load(std::memory_order_relaxed);
    // The corrected value is stored back so that other readers of m_fOutputVolume see 0 as well.
    if (fraction < 0.0f) {
        fraction = 0.0f;
        m_fOutputVolume.store(fraction, std::memory_order_relaxed);
    }
    // The fraction is cut down to whole tenths: 0.75 gives index 7 and volume 0.4. Anything above
    // 1.0 is held at index 10, the last entry of the table.
    int index = static_cast<int>(fraction * 10.0f);
    if (index > 10) {
        index = 10;
    }
    const float wanted = kVolumeTable[index];
    if (wanted == current) {
        return;
    }
    for (UINT32 channel = 0; channel < channels; ++channel) {
        hr = volume.SetChannelVolume(channel, wanted);
        if (SUCCEEDED(hr)) {
            DebugPrint(
                "CAudioRxFilter::Thread: set primary volume ... current: %f, new: %f (%f), "
                "Channel #: %d",
                static_cast<double>(current), static_cast<double>(wanted),
                static_cast<double>(fraction), static_cast<int>(channel));
        } else {
            DebugPrint(
                "CAudioRxFilter::Thread: Unable to set primary volume ... new level: %f, old "
                "level: %f, Channel #: %d, Error Code: 0x%08x",
                static_cast<double>(wanted), static_cast<double>(current),
                static_cast<int>(channel), static_cast<unsigned>(hr));
        }
    }
}
