// The fake driver's call table: each call is recorded and answers as scripted.
#include "tests/fakes/fake_asio_driver.h"

#include <cstdio>

#include "platform/asio/asio_driver_abi.h"

namespace {

FakeAsioState g_state;

// Returns null for an index outside the scripted list: with two inputs, 0 and 1 resolve while -1
// and 2 do not. The pointer refers into the vector, so it holds only until the test changes that
// list.
const FakeAsioChannel* Channel(ASIOBool isInput, ASIOLong channel) {
    const auto& channels = isInput ? g_state.inputs : g_state.outputs;
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size()) {
        return nullptr;
    }
    return &channels[static_cast<std::size_t>(channel)];
}

// The driver name and message are filled in on failure too, so the host has a text to read beside
// the scripted error.
ASIOError Init(ASIODriverInfo* info) {
    g_state.calls.push_back("init");
    ++g_state.initCalls;
    info->driverVersion = 7;
    std::snprintf(info->name, sizeof(info->name), "%s", "Fake");
    std::snprintf(info->errorMessage, sizeof(info->errorMessage), "%s",
                  g_state.initError == ASE_OK ? "No error" : "Scripted failure");
    return g_state.initError;
}

ASIOError Exit() {
    g_state.calls.push_back("exit");
    ++g_state.exitCalls;
    return ASE_OK;
}

ASIOError Start() {
    g_state.calls.push_back("start");
    ++g_state.startCalls;
    // Follows the scripted result, so a refused start leaves the driver marked as not running.
    g_state.running = g_state.startError == ASE_OK;
    return g_state.startError;
}

ASIOError Stop() {
    g_state.calls.push_back("stop");
    ++g_state.stopCalls;
    g_state.running = false;
    return ASE_OK;
}

// The counts are written whatever the scripted error is; the return value alone tells the host
// whether to use them.
ASIOError GetChannels(ASIOLong* inputs, ASIOLong* outputs) {
    *inputs = static_cast<ASIOLong>(g_state.inputs.size());
    *outputs = static_cast<ASIOLong>(g_state.outputs.size());
    return g_state.getChannelsError;
}

ASIOError GetLatencies(ASIOLong* input, ASIOLong* output) {
    *input = g_state.inputLatency;
    *output = g_state.outputLatency;
    return ASE_OK;
}

ASIOError GetBufferSize(ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred,
                        ASIOLong* granularity) {
    *minimum = g_state.minimumSize;
    *maximum = g_state.maximumSize;
    *preferred = g_state.preferredSize;
    *granularity = g_state.granularity;
    return g_state.getBufferSizeError;
}

ASIOError CanSampleRate(ASIOSampleRate) {
    return ASE_OK;
}

ASIOError GetSampleRate(ASIOSampleRate* rate) {
    *rate = g_state.sampleRate;
    return g_state.getSampleRateError;
}

// A refused rate is still recorded in setSampleRates, but the current rate keeps its old value,
// which is what GetSampleRate then answers.
ASIOError SetSampleRate(ASIOSampleRate rate) {
    g_state.setSampleRates.push_back(rate);
    if (g_state.setSampleRateError == ASE_OK) {
        g_state.sampleRate = rate;
    }
    return g_state.setSampleRateError;
}

ASIOError GetSamplePosition(ASIOSamples* position, ASIOTimeStamp* systemTime) {
    ++g_state.samplePositionCalls;
    *position = 0;
    *systemTime = 0;
    return ASE_OK;
}

// The host sets isInput and channel before the call; the other fields are filled in here on
// success and left untouched on an error.
ASIOError GetChannelInfo(ASIOChannelInfo* info) {
    const FakeAsioChannel* channel = Channel(info->isInput, info->channel);
    if (channel == nullptr) {
        return ASE_InvalidParameter;
    }
    // One running index covers both directions, inputs first: with 2 inputs, output 1 has index 3.
    // A scripted error with channelInfoFailsAt at 3 therefore lets indexes 0 to 2 succeed and
    // fails from that output on.
    const int index =
        info->isInput ? info->channel : static_cast<int>(g_state.inputs.size()) + info->channel;
    if (g_state.getChannelInfoError != ASE_OK && index >= g_state.channelInfoFailsAt) {
        return g_state.getChannelInfoError;
    }
    info->isActive = ASIOTrue;
    info->channelGroup = 0;
    info->type = channel->type;
    std::snprintf(info->name, sizeof(info->name), "%s", channel->name.c_str());
    return ASE_OK;
}

ASIOError CreateBuffers(ASIOBufferInfo* infos, ASIOLong count, ASIOLong bufferSize,
                        const ASIOCallbacks* callbacks) {
    g_state.calls.push_back("createBuffers");
    ++g_state.createBuffersCalls;
    // A scripted failure returns before any state is replaced, so callbacks and buffers from an
    // earlier success stay as they were.
    if (g_state.createBuffersError != ASE_OK) {
        return g_state.createBuffersError;
    }
    g_state.bufferSize = bufferSize;
    // The table of callbacks is copied by value, so the test can call through it without depending
    // on the life of the host's struct.
    g_state.callbacks = *callbacks;
    g_state.buffers.clear();
    // All the memory is allocated, zeroed, before the loop hands out pointers into it. A size of
    // 256 frames gives 2 * 8 * 256 = 4096 bytes per buffer, with the second half starting at byte
    // 2048.
    g_state.memory.assign(static_cast<std::size_t>(count),
                          std::vector<std::uint8_t>(2 * 8 * static_cast<std::size_t>(bufferSize)));
    for (ASIOLong i = 0; i < count; ++i) {
        // An unknown channel stops the loop, and g_state.buffers then holds just the entries
        // before it.
        if (Channel(infos[i].isInput, infos[i].channelNum) == nullptr) {
            return ASE_InvalidParameter;
        }
        std::uint8_t* memory = g_state.memory[static_cast<std::size_t>(i)].data();
        infos[i].buffers[0] = memory;
        infos[i].buffers[1] = memory + 8 * bufferSize;
        // Stored after both pointers are set, so that Half can find them in this copy.
        g_state.buffers.push_back(infos[i]);
    }
    return ASE_OK;
}

// Frees the half-buffers, so pointers taken from infos or from Half are dead after this call. The
// callbacks and the buffer size stay recorded.
ASIOError DisposeBuffers() {
    g_state.calls.push_back("disposeBuffers");
    ++g_state.disposeBuffersCalls;
    g_state.buffers.clear();
    g_state.memory.clear();
    return ASE_OK;
}

// Counted but not entered in calls, so it does not disturb the recorded order of the setup and
// teardown calls.
ASIOError OutputReady() {
    ++g_state.outputReadyCalls;
    return g_state.outputReadySupported ? ASE_OK : ASE_NotPresent;
}

// The entries are matched by position, so their order must be that of NubrixAsioDriverTable. Start
// and Stop share a signature, and swapping them would compile without complaint.
const NubrixAsioDriverTable kTable = {
    sizeof(NubrixAsioDriverTable),
    kNubrixAsioAbiVersion,
    &Init,
    &Exit,
    &Start,
    &Stop,
    &GetChannels,
    &GetLatencies,
    &GetBufferSize,
    &CanSampleRate,
    &GetSampleRate,
    &SetSampleRate,
    &GetSamplePosition,
    &GetChannelInfo,
    &CreateBuffers,
    &DisposeBuffers,
    &OutputReady,
};

}  // namespace

// Default visibility keeps the symbol exported even when the library is built with hidden
// visibility.
extern "C" __attribute__((visibility("default"))) const NubrixAsioDriverTable*
NubrixAsioGetDriver() {
    return &kTable;
}

// The name must stay equal to the string in NUBRIX_FAKE_ASIO_STATE, by which it can be looked up.
extern "C" __attribute__((visibility("default"))) FakeAsioState* NubrixFakeAsioState() {
    return &g_state;
}
