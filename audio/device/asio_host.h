// The ASIO host: loads one ASIO driver at a time (reference-counted, so interfaces can
// share it), creates a buffer for every driver channel (at most 128 each way) and binds
// each to a ring of 16-bit mono audio. On every buffer switch the inputs are converted
// in place and written to their transmit rings, and the outputs are read from their
// receive rings and converted in place to the driver's format.
//
// Threads: every operation runs on the user-interface thread; the On* callbacks run on
// the driver's thread. A ring binding is one pointer store; clearing one and reloading
// the driver first wait until no buffer switch is running. The switch takes no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/ring_buffer.h"
#include "platform/asio/asio_types.h"

class CAsioHost {
public:
    static constexpr int kRingSlots = 256;
    static constexpr int kMaxInputs = 128;
    static constexpr int kMaxOutputs = 128;
    static constexpr int kDriverNameUnits = 50;
    static constexpr int kConnectorBytes = 63;

    CAsioHost();
    CAsioHost(const CAsioHost&) = delete;
    CAsioHost& operator=(const CAsioHost&) = delete;

    // Has the driver list read once from the registry; true when it exists.
    bool CreateDriverList();
    int LoadDriver(const char* driverName);
    int UnloadDriver();
    int StartDriver();
    int StopDriver();

    // Binds the first input (output) channel named connector to ring, null clearing the
    // binding; the buffer index, or -1 when no channel has that name.
    int SetStreamingRingBuffer(const char* connector, CRingBuffer* ring);
    int SetPlaybackRingBuffer(const char* connector, CRingBuffer* ring);
    // Clears the binding of a buffer index (-1: nothing); no switch uses the old ring
    // once this returns.
    int ClearRingBuffer(int index);

    // *count is lowered to the number of channels; names[0 .. *count) are set.
    int GetDriverInputNames(const char* names[], int* count);
    int GetDriverOutputNames(const char* names[], int* count);
    // The driver's rate in whole Hz; 0 when it does not answer.
    int GetSampleRate(std::uint32_t* rate);
    // Acts on a reset request from the driver: reloads and restarts it.
    int CheckResetRequest();

    // The driver's callbacks, on its own thread.
    void OnBufferSwitch(ASIOLong index, ASIOBool directProcess);
    ASIOTime* OnBufferSwitchTimeInfo(ASIOTime* time, ASIOLong index, ASIOBool directProcess);
    void OnSampleRateChanged(ASIOSampleRate rate);
    ASIOLong OnAsioMessage(ASIOLong selector, ASIOLong value);

private:
    int InitDriver(const char* name);
    int QueryDriverInfo();
    int CreateAsioBuffers();
    void MakeChannelNamesUnique();
    int StartAsio();
    int StopAsio();
    int ExitDriver();
    int SetRingBuffer(const char* connector, CRingBuffer* ring, bool input);
    int GetDriverNames(const char* names[], int* count, bool input) const;
    void WaitUntilNoBufferSwitch() const;
    int BufferCount() const { return m_nInputBuffers + m_nOutputBuffers; }
    void ProcessInput(int index, CRingBuffer* ring, std::uint8_t* half, int frames);
    void ProcessOutput(int index, CRingBuffer* ring, std::uint8_t* half, int frames);

    std::atomic<CRingBuffer*> m_pRingBuffers[kRingSlots];
    char m_szDriverName[kDriverNameUnits * 3 + 1] = {};

    // Driver state; changed on the user-interface thread only.
    int m_nLoadCount = 0;
    int m_nStartCount = 0;
    bool m_bDriverLoaded = false;
    bool m_bDriverInitialised = false;
    bool m_bDriverInfoValid = false;
    bool m_bBuffersCreated = false;
    bool m_bStarted = false;

    ASIODriverInfo m_driverInfo{};
    ASIOLong m_nInputChannels = 0;
    ASIOLong m_nOutputChannels = 0;
    ASIOLong m_nMinSize = 0;
    ASIOLong m_nMaxSize = 0;
    ASIOLong m_nPreferredSize = 0;
    ASIOLong m_nGranularity = 0;
    ASIOSampleRate m_sampleRate = 0;
    bool m_bPostOutput = false;  // the driver takes ASIOOutputReady
    ASIOLong m_nInputLatency = 0;
    ASIOLong m_nOutputLatency = 0;

    int m_nInputBuffers = 0;
    int m_nOutputBuffers = 0;
    ASIOBufferInfo m_bufferInfos[kRingSlots] = {};
    ASIOChannelInfo m_channelInfos[kRingSlots] = {};
    ASIOCallbacks m_callbacks{};

    std::atomic<bool> m_bResetRequest{false};
    std::atomic<bool> m_bBufferSwitchRunning{false};
};

// The program's one host, built before start-up and never destroyed.
extern CAsioHost Asio;

// Bytes a sample of the type takes in a half-buffer; 0 for a type the host cannot size.
int AsioSampleSize(ASIOSampleType type);
