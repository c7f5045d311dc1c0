// Datagrams from the network through the receive filter, one pass of the receive loop
// each, as the receive thread runs them: the CRC, the sub-frames, the resequencer and
// the loss rules, decryption, every codec at every pair of codec and device rates, the
// decode into the filter's buffer and the ring.
//
// Input: five bytes of set-up, then datagrams, each a clock step in ms (1 byte), a
// length (2 bytes, little-endian) and that many bytes.
//   byte 0: codec id, 0 to 12, or 13 for an id without a codec of its own
//   byte 1: codec rate: 8000, 16000, 32000, 48000
//   byte 2: device rate: 8000, 11025, 16000, 22050, 32000, 44100, 48000
//   byte 3: bit 0 8-bit samples; bits 1-2 encryption mode 0, 1, 2, 255; bit 3 adaptive
//           jitter buffer; bit 4 echo cancellation against a transmit channel
//   byte 4: bits 0-3 resequencer depth; bits 4-5 frames per packet - 1; bits 6-7 the
//           jitter buffer in 20 ms steps - 1
// The bytes of the receive buffer behind the datagram and of the decode buffer behind
// the room the filter gives a decode are poisoned, so a read or write there is caught.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/audio_datagram.h"
#include "audio/audio_rx_filter.h"
#include "audio/codec/audio_codec_channel.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/time.h"

namespace {

constexpr int kCodecRates[] = {8000, 16000, 32000, 48000};
constexpr int kDeviceRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr BYTE kEncryptionModes[] = {0, 1, 2, 255};
constexpr std::size_t kSetUpBytes = 5;
constexpr std::size_t kDatagramHeadBytes = 3;

void DiscardDebugOutput(const char*, void*) {}

// The transmit side's channel, as the client hands it to the receive filter for echo
// cancellation.
std::unique_ptr<CAudioCodecChannel> EchoReference(BYTE codecId, int codecRate, int deviceRate) {
    auto channel = std::make_unique<CAudioCodecChannel>(codecId);
    channel->SetEncodedAudioFormat(1, 2, codecRate);
    channel->SetNativeAudioFormat(1, 2, deviceRate);
    channel->EnableEchoCancellation(0);
    channel->InitializeEncoder();
    return channel;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nubrix::win32::SetDebugOutputSink(&DiscardDebugOutput, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSetUpBytes) {
        return 0;
    }
    const BYTE codecId = static_cast<BYTE>(data[0] % 14);
    const int codecRate = kCodecRates[data[1] % std::size(kCodecRates)];
    const int deviceRate = kDeviceRates[data[2] % std::size(kDeviceRates)];
    const int bytesPerSample = (data[3] & 0x01) != 0 ? 1 : 2;
    const BYTE encryption = kEncryptionModes[(data[3] >> 1) & 0x03];
    const BYTE adaptive = (data[3] >> 3) & 0x01;
    const bool echo = (data[3] & 0x10) != 0;
    const BYTE depth = data[4] & 0x0F;
    const BYTE framesPerPacket = static_cast<BYTE>(1 + ((data[4] >> 4) & 0x03));
    const WORD jitterMs = static_cast<WORD>(20 * (1 + (data[4] >> 6)));
    data += kSetUpBytes;
    size -= kSetUpBytes;

    // The loop's rate checks and jitter measurement read the clock: driven, so that an
    // input always runs the same way.
    nubrix::win32::DriveTickCount(100000);
    std::unique_ptr<CAudioCodecChannel> reference;
    if (echo) {
        reference = EchoReference(codecId, codecRate, deviceRate);
    }
    {
        CAudioRxFilter::CDatagramFeed feed;
        CAudioRxFilter& filter = feed.Filter();
        // The client's order of configuration.
        filter.SetNativeAudioFormat(0, 1, bytesPerSample, deviceRate);
        filter.SetJitterBuffer(adaptive, jitterMs);
        filter.SetFramesPerPacket(framesPerPacket);
        filter.SetResequencerDepth(depth);
        filter.SetEncodedAudioFormat(1, 2, codecRate);
        filter.SetEchoCancellation(echo ? 1 : 0, reference.get());
        filter.SetEncryption(encryption, nullptr, 0);
        filter.SetAudioCodec(codecId);
        filter.Run();
        feed.SetUp(deviceRate, bytesPerSample);

        BYTE* decode = feed.DecodeBuffer();
        const int room = feed.DecodeRoom();
        ASAN_POISON_MEMORY_REGION(decode + room, CAudioRxFilter::kDecodeBufferBytes - room);
        BYTE* receive = feed.ReceiveBuffer();
        while (size >= kDatagramHeadBytes) {
            const DWORD stepMs = data[0];
            std::size_t length =
                static_cast<std::size_t>(data[1] | (data[2] << 8)) % (kAudioDatagramMaxBytes + 1);
            data += kDatagramHeadBytes;
            size -= kDatagramHeadBytes;
            length = std::min(length, size);
            nubrix::win32::AdvanceTickCount(stepMs);
            ASAN_UNPOISON_MEMORY_REGION(receive, kAudioDatagramMaxBytes);
            std::memcpy(receive, data, length);
            ASAN_POISON_MEMORY_REGION(receive + length, kAudioDatagramMaxBytes - length);
            feed.Take(static_cast<int>(length));
            data += length;
            size -= length;
        }
        ASAN_UNPOISON_MEMORY_REGION(receive, kAudioDatagramMaxBytes);
        ASAN_UNPOISON_MEMORY_REGION(decode, CAudioRxFilter::kDecodeBufferBytes);
    }
    nubrix::win32::ReleaseTickCount();
    return 0;
}
