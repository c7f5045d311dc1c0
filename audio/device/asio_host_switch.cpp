// The driver's callbacks: the buffer switch and the messages. Runs on the driver's
// thread, so nothing here allocates, locks or waits; audio is converted in place in the
// driver's half-buffers.
#include <cstring>

#include "audio/device/asio_host.h"
#include "audio/device/asio_sample_converters.h"
#include "base/debug_print.h"
#include "platform/asio/asio.h"

namespace {

// Moves audio between the driver's half-buffers and the rings at each buffer switch, and answers
// the driver's messages. Both forms of the switch callback end in OnBufferSwitchTimeInfo, which
// goes through the channels and passes each bound one to ProcessInput or ProcessOutput. The
// channel counts, types and buffer pointers it reads are those left by CreateAsioBuffers. A reset
// request only raises a flag here; CheckResetRequest acts on it on the user-interface thread.
constexpr ASIOLong kHostEngineVersion = 2;

}  // namespace

void CAsioHost::OnBufferSwitch(ASIOLong index, ASIOBool directProcess) {
    ASIOTime time{};
    time.timeInfo.speed = 1.0;
    time.timeInfo.sampleRate = m_sampleRate;
    time.timeInfo.flags = kSampleRateValid;
    if (ASIOGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK) {
        // Position and system time are marked valid only when the driver supplied them; the sample
        // rate is marked valid in either case.
        time.timeInfo.flags |= kSystemTimeValid | kSamplePositionValid;
    }
    OnBufferSwitchTimeInfo(&time, index, directProcess);
}

// The running mark is set before any slot is read: a user-interface thread that cleared
// a slot and then sees the mark down knows no switch still holds the old ring.
ASIOTime* CAsioHost::OnBufferSwitchTimeInfo(ASIOTime*, ASIOLong index, ASIOBool) {
    m_bBufferSwitchRunning.store(true);
    const int frames = m_nPreferredSize;
    const int total = BufferCount();
    for (int i = 0; i < total; ++i) {
        // The driver passes 0 or 1 to say which half of each double buffer belongs to the host
        // during this switch.
        auto* half = static_cast<std::uint8_t*>(m_bufferInfos[i].buffers[index]);
        // Loaded once, so that the null test and the conversion see the same ring even if the slot
        // is cleared in between.
        CRingBuffer* ring = m_pRingBuffers[i].load();
        if (i < m_nInputBuffers) {
            if (ring != nullptr) {
                ProcessInput(i, ring, half, frames);
            }
        } else if (ring != nullptr) {
            ProcessOutput(i, ring, half, frames);
        } else {
            // An output without a ring must be silenced, or the driver would play again what the
            // half held before. For 256 frames of a 3-byte type that is 768 bytes. An unbound
            // input needs no such step.
            const int size = AsioSampleSize(m_channelInfos[i].type);
            std::memset(half, 0, static_cast<std::size_t>(frames) * static_cast<std::size_t>(size));
        }
    }
    // Lowered as soon as the rings are no longer in use, so a waiting user-interface thread is not
    // held up by the driver call below.
    m_bBufferSwitchRunning.store(false);
    if (m_bPostOutput) {
        ASIOOutputReady();
    }
    return nullptr;
}

void CAsioHost::ProcessInput(int index, CRingBuffer* ring, std::uint8_t* half, int frames) {
    const ASIOSampleType type = m_channelInfos[index].type;
    switch (type) {
        case ASIOSTInt24LSB:
            Int24ToInt16InPlace(half, frames);
            break;
        case ASIOSTInt32LSB:
            Int32ToInt16InPlace(half, frames);
            break;
        case ASIOSTFloat32LSB:
            Float32ToInt16InPlace(half, frames);
            break;
        default:
            DebugPrint(
                "***ERROR*** .... ASIO Sample Type not supported! ... Type: %d, Input Buffer "
                "Index: %d, Size: %d",
                type, index, frames);
            // Leaves before the write: the half still holds unconverted data, which must not reach
            // a ring of 16-bit samples.
            return;
    }
    // The length is in bytes. 256 frames of a 32-bit type fill 1024 bytes; after narrowing, the
    // audio is in the first 512 and the rest is left over from the source.
    ring->Write(half, 2 * frames);
}

void CAsioHost::ProcessOutput(int index, CRingBuffer* ring, std::uint8_t* half, int frames) {
    const ASIOSampleType type = m_channelInfos[index].type;
    void (*widen)(void*, int) = nullptr;
    switch (type) {
        case ASIOSTInt24LSB:
            widen = &Int16ToInt24InPlace;
            break;
        case ASIOSTInt32LSB:
            widen = &Int16ToInt32InPlace;
            break;
        case ASIOSTFloat32LSB:
            widen = &Int16ToFloat32InPlace;
            break;
        default:
            // The ring is not read: the channel carries no audio.
            DebugPrint(
                "***ERROR*** ... ASIO Sample Type not supported! ... Type: %d, Output Buffer "
                "Index: %d, Size: %d",
                type, index, frames);
            return;
    }
    // Goes in as the bytes wanted and comes back as the bytes read. With 256 frames of a 32-bit
    // type, 512 are asked for; if 300 arrive, 150 samples are widened to 600 bytes and the
    // remaining 106 × 4 = 424 are zeroed.
    int bytes = 2 * frames;
    ring->Read(half, &bytes);
    const int samples = bytes / 2;
    // Widening in place fits because the driver's half is sized for the wider type. It has to come
    // before the zeroing, which starts where the widened samples end.
    widen(half, samples);
    if (samples < frames) {
        const std::size_t size = static_cast<std::size_t>(AsioSampleSize(type));
        std::memset(half + static_cast<std::size_t>(samples) * size, 0,
                    static_cast<std::size_t>(frames - samples) * size);
    }
}

// Nothing is updated here: m_sampleRate keeps the value read at loading, while GetSampleRate asks
// the driver each time.
void CAsioHost::OnSampleRateChanged(ASIOSampleRate) {}

ASIOLong CAsioHost::OnAsioMessage(ASIOLong selector, ASIOLong value) {
    switch (selector) {
        case kAsioSelectorSupported:
            DebugPrint("Processing ASIO Selector Supported message");
            // Here value is itself a selector, the one the driver wants to know about.
            switch (value) {
                case kAsioEngineVersion:
                case kAsioResetRequest:
                case kAsioResyncRequest:
                case kAsioLatenciesChanged:
                case kAsioSupportsTimeInfo:
                case kAsioSupportsTimeCode:
                case kAsioSupportsInputMonitor:
                    return 1;
                default:
                    return 0;
            }
        case kAsioEngineVersion:
            DebugPrint("Processing ASIO Engine Version message");
            return kHostEngineVersion;
        case kAsioResetRequest:
            DebugPrint("Processing ASIO Reset Request message");
            // Only noted: a reload stops and removes the driver, which cannot be done from inside
            // its own callback.
            m_bResetRequest.store(true);
            return 1;
        case kAsioResyncRequest:
            DebugPrint("Processing ASIO Resync Request message");
            return 1;
        case kAsioLatenciesChanged:
            DebugPrint("Processing ASIO Latencies Changed message");
            return 1;
        case kAsioSupportsTimeInfo:
            DebugPrint("Processing ASIO Supports Time Info message");
            return 1;
        case kAsioSupportsTimeCode:
            DebugPrint("Processing ASIO Supports Time Code message");
            return 0;
        default:
            return 0;
    }
}
