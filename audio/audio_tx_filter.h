// CAudioTxFilter: the transmit side of one interface's audio. Its thread (time-critical)
// captures 16-bit mono audio from a capture endpoint or from its ring, encodes it frame
// by frame, applies voice activity and silence suppression and sends audio, audio-stop
// and keep-alive datagrams on the interface's audio socket. The user-interface thread
// configures it and reads its flags and counters while the thread runs, without a lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/codec/audio_codec_channel.h"
#include "base/debug_prefix.h"
#include "base/debug_print.h"
#include "base/ip_socket.h"
#include "base/ring_buffer.h"
#include "base/thread.h"
#include "platform/coreaudio/mmdevice.h"
#include "platform/win32/types.h"
#include "platform/win32/wake_event.h"

class CAudioTxFilter final : public CThread {
public:
    static constexpr int kMaxInputDeviceNameUnits = 255;
    static constexpr int kRingBytes = 65536;

    CAudioTxFilter();
    ~CAudioTxFilter() override;

    int SetDebugInfo(int unused, const char* prefix, DebugLineCallback writer);
    int SetInputDeviceName(const char* name);
    int SetSocket(CIpSocket* socket);
    int SetEncodedAudioFormat(int channels, int bytesPerSample, int rate);
    int SetAgc(bool on, WORD level);
    // Also while streaming: read on every frame.
    int SetSilenceSuppressionTime(WORD ms);
    int SetVadTime(WORD ms);
    int SetVbr(bool on);
    // The first value fills a field that nothing reads.
    int SetFramesPerPacket(WORD unused, WORD framesPerPacket);
    int SetComplexity(BYTE offset);
    int SetQuality(BYTE offset);
    int SetEchoCancellation(bool on, WORD tailMs);
    // The key is not used: the codec channel takes its default key.
    int SetEncryption(BYTE mode, const BYTE* key, WORD keyLength);
    // Everything above must be set first; the filter keeps ownership of the channel.
    int SetAudioCodec(int codecId, CAudioCodecChannel** channel);
    int GetRingBuffer(CRingBuffer** ring);
    int SetClientId(WORD id);
    int SetNativeAudioFormat(int inputChannelFormat, int channels, int bytesPerSample, int rate);
    // Applied to the capture endpoint at once when the thread holds one.
    HRESULT SetAudioInputLevel(WORD level);
    int GetVoiceActive(bool* active) const;
    int GetStatistics(DWORD* bytesBeforeEncoding, DWORD* encodedBytes,
                      DWORD* bytesAfterEncoding) const;
    // An audio stop at the end of the current pass; the ring drains and then starves.
    int Stop();

protected:
    void Thread() override;
    void OnStopRequested() override;

private:
    struct Stream;

    bool OpenInput(Stream& stream);
    bool FindCaptureEndpoint(Stream& stream, const char* name);
    bool FindAsioDriver(const char* name);
    bool OpenEndpoint(Stream& stream);
    void SetUpStream(Stream& stream);
    bool CapturePacket(Stream& stream);
    void SendAudio(Stream& stream);
    void EncodeFrame(Stream& stream);
    // True when the frame goes out.
    bool VoiceActivityStep(Stream& stream, bool voiced, int payloadBytes);
    void SendControl(Stream& stream);
    // Until something may have changed: a packet, the ring, a stop or a timer.
    void WaitForWork(Stream& stream);
    // Endpoint mode: asks the endpoint to wake the thread once the next datagram's frames
    // are there; true when the threshold came down, so that the pass is made again.
    bool WaitForDatagramFrames(Stream& stream);
    void EndStream(Stream& stream);
    HRESULT ApplyInputLevel(WORD level);

    // The thread sleeps on it; the capture endpoint, the ring and the stops set it.
    // Declared first, so that it outlives the ring whose producer may still set it.
    CWakeEvent m_wakeEvent;
    std::atomic<CIpSocket*> m_pAudioSocket{nullptr};
    std::atomic<DWORD> m_dwBytesBeforeEncoding{0};
    std::atomic<DWORD> m_dwEncodedBytes{0};
    std::atomic<DWORD> m_dwBytesAfterEncoding{0};
    int m_nCodecId = -1;
    std::atomic<bool> m_bStopRequest{false};
    // Stop has marked the ring's end: it drains and starves by the passes' rhythm.
    std::atomic<bool> m_bInputEnded{false};
    // The interface's tag on the lines of this filter's thread.
    nubrix::trace::CDebugPrefix m_debugPrefix;
    std::unique_ptr<CRingBuffer> m_pRingBuffer;
    bool m_bAgc = false;
    WORD m_wAgcLevel = 0;
    std::atomic<WORD> m_wSilenceSuppressionTime{0};
    BYTE m_nComplexityOffset = 0;
    BYTE m_nQualityOffset = 0;
    bool m_bVbr = false;
    bool m_bEchoCancellation = false;
    WORD m_wEchoTail = 0;
    WORD m_wFramesPerPacket = 2;
    WORD m_wFramesPerPacketUnused = 2;
    std::atomic<bool> m_bVoiceActive{false};
    std::atomic<WORD> m_wVadTime{200};
    std::atomic<WORD> m_wClientId{0};

    // Native format, set by the audio graph before the codec channel exists.
    int m_nNativeBytesPerSample = 2;
    int m_nNativeRate = 8000;
    int m_nNativeChannels = 1;
    int m_nInputChannelFormat = 0;
    int m_nEncodedChannels = 1;
    int m_nEncodedBytesPerSample = 2;
    int m_nEncodedRate = 8000;

    // Owned here; the thread sees it once the pointer below is published.
    std::unique_ptr<CAudioCodecChannel> m_pAudioSendCodecOwner;
    std::atomic<CAudioCodecChannel*> m_pAudioSendCodec{nullptr};
    BYTE m_nEncryptionMode = 0;
    int m_nDeviceChannels = 1;
    int m_nDeviceRate = 44100;

    // The capture endpoint and the device name cross between the user-interface thread
    // (SetAudioInputLevel, SetInputDeviceName) and the thread's set-up and clean-up,
    // never the per-frame work.
    mutable std::mutex m_endpointMutex;
    std::unique_ptr<IMMDevice> m_pCaptureDevice;
    char m_szInputDeviceName[kMaxInputDeviceNameUnits * 3 + 1] = {};
    bool m_bRingMode = false;
    std::atomic<WORD> m_wInputLevel{0};
    // Until the first SetAudioInputLevel the endpoint keeps the volume it has.
    std::atomic<bool> m_bInputLevelSet{false};
};
