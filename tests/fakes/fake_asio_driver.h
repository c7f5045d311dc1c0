// A scriptable ASIO driver library for the host's tests. The test opens the same
// library itself and takes this state through NubrixFakeAsioState, so the script and
// the record outlive the host's loads and unloads. The test drives buffer switches and
// messages by calling the host's callbacks recorded here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/asio/asio_types.h"

struct FakeAsioChannel {
    std::string name;
    ASIOSampleType type = ASIOSTInt32LSB;
};

struct FakeAsioState {
    // Script, set by the test before the host loads the driver.
    std::vector<FakeAsioChannel> inputs;
    std::vector<FakeAsioChannel> outputs;
    ASIOSampleRate sampleRate = 48000;  // what getSampleRate answers; setSampleRate sets it
    ASIOLong minimumSize = 64;
    ASIOLong maximumSize = 1024;
    ASIOLong preferredSize = 256;
    ASIOLong granularity = -1;
    bool outputReadySupported = true;
    ASIOLong inputLatency = 300;
    ASIOLong outputLatency = 400;
    // Errors the calls answer (ASE_OK to succeed); getChannelInfo fails from the buffer
    // of index channelInfoFailsAt on.
    ASIOError initError = ASE_OK;
    ASIOError getChannelsError = ASE_OK;
    ASIOError getBufferSizeError = ASE_OK;
    ASIOError getSampleRateError = ASE_OK;
    ASIOError setSampleRateError = ASE_OK;
    ASIOError createBuffersError = ASE_OK;
    ASIOError getChannelInfoError = ASE_OK;
    int channelInfoFailsAt = 0;
    ASIOError startError = ASE_OK;

    // Record.
    int initCalls = 0;
    int exitCalls = 0;
    int startCalls = 0;
    int stopCalls = 0;
    int createBuffersCalls = 0;
    int disposeBuffersCalls = 0;
    int outputReadyCalls = 0;
    int samplePositionCalls = 0;
    std::vector<ASIOSampleRate> setSampleRates;
    std::vector<std::string> calls;  // call names in order
    bool running = false;
    ASIOCallbacks callbacks{};
    ASIOLong bufferSize = 0;
    std::vector<ASIOBufferInfo> buffers;            // as the host asked, with the half-buffers
    std::vector<std::vector<std::uint8_t>> memory;  // two halves per buffer, 8 bytes a frame

    void Reset() { *this = FakeAsioState(); }
    // The half-buffer the driver gave buffer index i.
    std::uint8_t* Half(std::size_t i, int half) {
        return static_cast<std::uint8_t*>(buffers.at(i).buffers[half]);
    }
};

#define NUBRIX_FAKE_ASIO_STATE "NubrixFakeAsioState"
extern "C" {
using NubrixFakeAsioStateFunction = FakeAsioState* (*)();
}
