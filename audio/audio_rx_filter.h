// The receive side of one interface's audio path. The filter's thread reads the audio
// datagrams the server sends on the interface's UDP socket, checks them, puts their
// sub-frames in packet-ID order, decodes them into the "Receive" ring and plays the ring
// on an output endpoint. For an ASIO output the ASIO host plays the ring; for the
// telephone interface the telephone channel is the ring's only reader, and the ring
// holds 8-bit samples at 8000 Hz.
//
// Threads: the setters, Run, Stop, the volume and the getters run on the user-interface
// thread (the status getters on the connection thread); the receive thread reads the
// configuration and writes the counters, the jitter fields and the stream. The
// configuration the client sets before SetAudioCodec is published by that call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/jitter_buffer.h"
#include "base/debug_prefix.h"
#include "base/debug_print.h"
#include "base/thread.h"
#include "platform/coreaudio/audio_client.h"
#include "platform/coreaudio/endpoint_volume.h"
#include "platform/coreaudio/mmdevice.h"
#include "platform/win32/types.h"
#include "platform/win32/wake_counter.h"
#include "platform/win32/wake_event.h"

class CAudioCodecChannel;
class CIpSocket;
class CRingBuffer;

class CAudioRxFilter : public CThread {
public:
    static constexpr int kRingBytes = 50000;
    static constexpr int kDecodeBufferBytes = 4096;
    // Device names, in UTF-16 units.
    static constexpr int kMaxDeviceNameUnits = 255;
    static constexpr int kDeviceNameBytes = kMaxDeviceNameUnits * 3 + 1;

    // Starts the receive thread at once; it waits for the socket and the codec.
    CAudioRxFilter();
    // Stops the thread (without a time limit) and frees the ring.
    ~CAudioRxFilter() override;

    // Configuration, in the order the interface client calls it; each returns 0.
    int SetDebugInfo(WORD flag, const char* prefix, DebugLineCallback callback);
    int SetOutputDeviceName(const char* name);
    int SetJitterBuffer(BYTE adaptive, WORD ms);
    int SetFramesPerPacket(BYTE framesPerPacket);
    int SetResequencerDepth(BYTE depth);
    int SetSocket(CIpSocket* socket);
    int SetEncodedAudioFormat(int channels, int bytesPerSample, int rate);
    int SetEchoCancellation(BYTE on, CAudioCodecChannel* reference);
    // Only the mode is kept: the receive codec uses the default key.
    int SetEncryption(BYTE mode, const BYTE* key, WORD keyLength);
    // From here on the thread may set itself up.
    int SetAudioCodec(int codecId);
    int SetSpeakerDimStep(BYTE step);

    // Set by the audio graph.
    int SetNativeAudioFormat(int channelFormat, int numChannels, int bytesPerSample,
                             int sampleRateInHz);
    int SetSpeakerOutputDeviceName(const char* name);
    int SetVolumeRange(int min, int max);
    int SetAudioOutputVolume(int level);
    // Opens the ring to decoded audio.
    int Run();
    // Closes the ring (contents dropped); the thread goes on until destruction.
    int Stop();

    int GetRingBuffer(CRingBuffer** ring);
    int GetStatistics(DWORD* bytesBeforeDecoding, DWORD* decodedByteCount,
                      DWORD* bytesAfterDecoding);
    int GetPacketCounts(DWORD* received, DWORD* lost);
    // The peak since the last call (then reset to 0) and the size in force.
    int GetPeakJitter(WORD* peak, WORD* size);

    // Receive-thread operations.
    bool SelectDevice(IMMDeviceCollection* renderEndpoints, const char* name, UINT* index,
                      BYTE* isAsio);
    HRESULT SetAudioOutputDeviceVolume(IMMDevice* endpoint, int level, float* fraction);
    // subFrame in wire layout, its length field already checked against the datagram;
    // null feeds the decoder a lost frame and changes nothing else.
    void DecodeAudioReceivePacket(const BYTE* subFrame);
    static void ComputeJitter(DWORD arrival, DWORD lastArrival, WORD packetMs,
                              std::int16_t* jitter);
    bool AdaptJitterBuffer(std::int16_t jitter, WORD frameMs, WORD* size);

    // What the thread set up, for the interface client and tests.
    bool IsAsioOutput() const { return m_bAsioDriver.load(std::memory_order_acquire) != 0; }
    bool IsTelephoneOutput() const { return m_bTelephoneOutput.load(std::memory_order_acquire); }
    int GetDeviceRate() const { return m_nDeviceRate.load(std::memory_order_acquire); }
    // True once the thread has finished its set-up and runs its loop.
    bool IsReceiving() const { return m_bReceiving.load(std::memory_order_acquire); }
    int GetOutputLevel() const { return m_nOutputLevel.load(std::memory_order_relaxed); }
    float GetOutputVolume() const { return m_fOutputVolume.load(std::memory_order_relaxed); }

    // How the loop's waits ended, for tests and benchmarks: a datagram (or a fault) on
    // the socket, the wake-up event, or the deadline of a pass that was due.
    using WakeCounts = CWakeCounter::Counts;
    WakeCounts GetWakeCounts() const { return m_wakes.Get(); }

    // The receive path without the thread, the socket or an output (below).
    class CDatagramFeed;

protected:
    void Thread() override;
    void OnStopRequested() override;

private:
    struct LoopState;
    struct NoThread {};

    explicit CAudioRxFilter(NoThread);

    bool WaitForConfiguration();
    bool SetUp(LoopState& state);
    bool OpenEndpoint(UINT index, LoopState& state);
    void SetUpCodec(LoopState& state);
    void CleanUp(LoopState& state);
    // One pass of the loop; false ends the thread.
    bool ReceivePass(LoopState& state);
    // The pass from a received datagram of length bytes on, up to playing.
    void TakeDatagram(LoopState& state, int length);
    // The end of every pass: the ring to the endpoint and the stream volume; false ends
    // the thread.
    bool Play(LoopState& state);
    void CheckRate(LoopState& state);
    void AudioStop(LoopState& state);
    void ReadSubFrames(LoopState& state, int length);
    void TakeSubFrame(LoopState& state, const BYTE* subFrame, WORD packetId, bool first);
    void DecodeInOrder(LoopState& state, const BYTE* subFrame);
    void Prime(LoopState& state);
    // false ends the thread; *skipRest when the pass ends early (endpoint full).
    bool Render(LoopState& state, bool* skipRest);
    void ApplyStreamVolume(LoopState& state);
    // Between passes: until a datagram, the event or the next pass that is due.
    void WaitForWork(LoopState& state, CIpSocket* socket);
    // The polling thread's 1 ms sleep, which only a stop ends early.
    void Pause();
    // The next pass has audio to move or a ring to starve.
    bool IsRenderDue(LoopState& state);
    void CountWake(CWakeEvent::WakeReason reason);

    // The interface's tag on the lines of this filter's thread.
    nubrix::trace::CDebugPrefix m_debugPrefix;
    std::unique_ptr<CRingBuffer> m_pRingBuffer;
    std::atomic<CIpSocket*> m_pAudioSocket{nullptr};
    std::atomic<DWORD> m_nBytesBeforeDecoding{0};
    std::atomic<DWORD> m_nDecodedByteCount{0};
    std::atomic<DWORD> m_nBytesAfterDecoding{0};
    std::atomic<DWORD> m_nPacketsReceived{0};
    std::atomic<DWORD> m_nPacketsLost{0};
    std::atomic<int> m_nVolumeMin{0};
    std::atomic<int> m_nVolumeMax{0};
    int m_nChannelFormat = 0;
    int m_nNumChannels = 1;
    int m_nBytesPerSample = 2;
    int m_nSampleRateInHz = 8000;
    int m_nDeviceChannels = 1;
    std::atomic<int> m_nDeviceRate{8000};
    int m_nEncodedChannels = 1;
    int m_nEncodedBytesPerSample = 2;
    int m_nEncodedRate = 8000;
    std::atomic<int> m_nAudioCodec{-1};
    BYTE m_nResequencerDepth = 6;
    CAudioCodecChannel* m_pAudioReceiveCodec = nullptr;
    CAudioCodecChannel* m_pEchoReference = nullptr;
    BYTE m_bEchoCancellation = 0;
    alignas(4) BYTE m_decodeBuffer[kDecodeBufferBytes] = {};
    BYTE m_bAdaptiveJitterBuffer = 0;
    WORD m_nJitterBufferMs = 20;
    BYTE m_nFramesPerPacket = 1;
    std::atomic<WORD> m_nJitterBufferSize{0};
    std::atomic<WORD> m_nPeakJitter{0};
    CJitterBuffer m_jitterBuffer;
    BYTE m_nEncryption = 0;
    UINT32 m_nBufferFrames = 0;
    std::unique_ptr<IAudioClient> m_pPrimaryAudioClient;
    std::unique_ptr<IAudioRenderClient> m_pRenderClient;
    std::unique_ptr<IMMDeviceCollection> m_pDeviceCollection;
    // The user-interface thread's volume call reaches the endpoint while the receive
    // thread opens or releases it; held only then, never in the loop.
    std::mutex m_outputDeviceMutex;
    std::unique_ptr<IMMDevice> m_pOutputDevice;
    bool m_bPrimaryStarted = false;
    char m_szOutputDeviceName[kDeviceNameBytes] = {};
    char m_szSpeakerDeviceName[kDeviceNameBytes] = {};
    std::atomic<BYTE> m_bAsioDriver{0};
    std::atomic<int> m_nOutputLevel{0};
    std::atomic<float> m_fOutputVolume{0.0f};

    // Neither an endpoint nor ASIO, with an 8-bit native format: the telephone channel
    // reads the ring, so the thread leaves it alone.
    std::atomic<bool> m_bTelephoneOutput{false};
    std::atomic<bool> m_bReceiving{false};

    // Set for what the sleeping thread must see before its next datagram: the stop, a
    // new volume, a new socket.
    CWakeEvent m_wakeEvent;
    CWakeCounter m_wakes;
};

// The receive path without the thread, the socket or an output, for the fuzz target
// and tests: a filter that never starts its thread, configured through its own setters, set up
// as the thread sets itself up, then fed datagrams one by one through the pass the
// thread runs for each datagram it receives.
class CAudioRxFilter::CDatagramFeed {
public:
    CDatagramFeed();
    ~CDatagramFeed();
    CDatagramFeed(const CDatagramFeed&) = delete;
    CDatagramFeed& operator=(const CDatagramFeed&) = delete;

    CAudioRxFilter& Filter() { return *m_pFilter; }
    // The codec then delivers mono samples of bytesPerSample (1 or 2) at deviceRate;
    // 8-bit audio goes to a ring that the filter does not read, as for the telephone.
    void SetUp(int deviceRate, int bytesPerSample);
    // Where the thread receives a datagram (kAudioDatagramMaxBytes bytes): the caller
    // writes one there, then Take runs the pass over its first length bytes.
    BYTE* ReceiveBuffer();
    void Take(int length);
    // Where one frame is decoded to, and the bytes of it that a decode may write.
    BYTE* DecodeBuffer() { return m_pFilter->m_decodeBuffer; }
    int DecodeRoom() const;

private:
    std::unique_ptr<CAudioRxFilter> m_pFilter;
    std::unique_ptr<LoopState> m_pState;
};
