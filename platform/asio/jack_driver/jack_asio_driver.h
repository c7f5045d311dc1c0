// An ASIO driver over a JACK client: its input and output ports are the channels, the
// samples ASIOSTFloat32LSB, the JACK period the only buffer size and the server's rate
// the only sample rate. Settings under the driver's key: InputChannels and
// OutputChannels (2 each by default), ClientName ("Nubrix" by default).
// Buffer switches run on JACK's process thread, directly inside its cycle: inputs are
// copied into the half-buffer, the host processes it, outputs are copied back out. When
// the server goes away the switches end and the driver asks the host for a reset from a
// thread of its own.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/asio/asio_driver_abi.h"

class CJackAsioDriver {
public:
    static constexpr std::uint32_t kDefaultChannels = 2;
    // More ports than any host uses; a larger setting is cut to this.
    static constexpr std::uint32_t kMaxChannels = 256;

    CJackAsioDriver() = default;
    ~CJackAsioDriver() { Exit(); }
    CJackAsioDriver(const CJackAsioDriver&) = delete;
    CJackAsioDriver& operator=(const CJackAsioDriver&) = delete;

    ASIOError Init(ASIODriverInfo* info);
    ASIOError Exit();
    ASIOError Start();
    ASIOError Stop();
    ASIOError GetChannels(ASIOLong* inputs, ASIOLong* outputs) const;
    ASIOError GetLatencies(ASIOLong* input, ASIOLong* output) const;
    ASIOError GetBufferSize(ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred,
                            ASIOLong* granularity) const;
    ASIOError CanSampleRate(ASIOSampleRate rate) const;
    ASIOError GetSampleRate(ASIOSampleRate* rate) const;
    ASIOError SetSampleRate(ASIOSampleRate rate) const;
    ASIOError GetSamplePosition(ASIOSamples* position, ASIOTimeStamp* systemTime) const;
    ASIOError GetChannelInfo(ASIOChannelInfo* info) const;
    ASIOError CreateBuffers(ASIOBufferInfo* infos, ASIOLong count, ASIOLong bufferSize,
                            const ASIOCallbacks* callbacks);
    ASIOError DisposeBuffers();

private:
    struct ClientCloser {
        void operator()(jack_client_t* client) const { jack_client_close(client); }
    };
    struct Buffer {
        jack_port_t* port;
        bool isInput;
        std::unique_ptr<float[]> halves;  // two halves of m_bufferSize samples
    };

    static int OnProcess(jack_nframes_t frames, void* self);
    static int OnBufferSize(jack_nframes_t frames, void* self);
    static void OnShutdown(jack_status_t code, const char* reason, void* self);
    void Process(jack_nframes_t frames);
    void SilenceOutputs(jack_nframes_t frames);
    void WaitUntilNoCycle() const;
    void NotifierThread();
    void SendResetRequest();

    std::unique_ptr<jack_client_t, ClientCloser> m_client;
    std::vector<jack_port_t*> m_inputPorts;
    std::vector<jack_port_t*> m_outputPorts;
    jack_nframes_t m_bufferSize = 0;
    ASIOSampleRate m_sampleRate = 0;
    bool m_bActive = false;

    // Written only while JACK runs no cycle of ours (before activation, after a stop).
    std::vector<Buffer> m_buffers;
    ASIOCallbacks m_callbacks{};
    bool m_bTimeInfo = false;
    int m_nHalf = 0;  // the process thread's own

    // The process thread's handshake with stop and shutdown: a cycle counts itself in
    // before it looks at m_bRunning, so once the flag is cleared and the count is 0 no
    // cycle touches the buffers or calls the host.
    std::atomic<bool> m_bRunning{false};
    std::atomic<int> m_nInCycle{0};
    std::atomic<ASIOSamples> m_samplePosition{0};
    std::atomic<ASIOTimeStamp> m_systemTime{0};

    // Reset requests go out from this thread, never from JACK's callbacks.
    std::thread m_notifier;
    std::mutex m_notifierMutex;
    std::condition_variable m_notifierWake;
    bool m_bNotifierQuit = false;
    bool m_bHostCallbacks = false;  // m_callbacks may be used by the notifier
    std::atomic<bool> m_bResetWanted{false};
};
