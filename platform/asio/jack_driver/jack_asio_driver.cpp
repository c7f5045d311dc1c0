// Control calls run on the host's control thread; Process on JACK's process thread;
// OnShutdown and OnBufferSize on JACK's notification thread.
#include "platform/asio/jack_driver/jack_asio_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kDefaultClientName = "Nubrix";
constexpr ASIOLong kDriverVersion = 1;
// How often the notifier looks for a request even when no wake-up reached it.
constexpr auto kNotifierPoll = std::chrono::milliseconds(20);

// Text that does not fit is cut, and the result still ends in a zero, which counts towards size.
void SetText(char* dst, std::size_t size, const char* text) {
    std::snprintf(dst, size, "%s", text);
}

// The default is set before the query and the query's result is ignored, so a callback that leaves
// value alone yields 2 channels. A stored 300 becomes 256; a stored 0 stays 0.
std::uint32_t ChannelSetting(const ASIODriverInfo* info, const char* name) {
    std::uint32_t value = CJackAsioDriver::kDefaultChannels;
    const auto* settings = static_cast<const NubrixAsioDriverSettings*>(info->sysRef);
    if (settings != nullptr && settings->queryDword != nullptr) {
        settings->queryDword(settings->context, name, &value);
    }
    return value < CJackAsioDriver::kMaxChannels ? value : CJackAsioDriver::kMaxChannels;
}

// JACK names a client's sockets by the client name alone, so clients on different
// servers still need different names.
std::string ClientNameSetting(const ASIODriverInfo* info) {
    // Room for 63 characters and the closing zero; an empty name counts as not set.
    char name[64] = {};
    const auto* settings = static_cast<const NubrixAsioDriverSettings*>(info->sysRef);
    if (settings != nullptr && settings->queryString != nullptr &&
        settings->queryString(settings->context, "ClientName", name, sizeof(name)) && name[0]) {
        return name;
    }
    return kDefaultClientName;
}

}  // namespace

// Opens the client, registers its ports, reads the server's period and rate, and starts the
// notifier last. A second call while the client is open only fills in info again; changed settings
// take effect after Exit.
ASIOError CJackAsioDriver::Init(ASIODriverInfo* info) {
    info->driverVersion = kDriverVersion;
    SetText(info->name, sizeof(info->name), "JACK");
    SetText(info->errorMessage, sizeof(info->errorMessage), "No error");
    if (m_client) {
        return ASE_OK;
    }
    const std::uint32_t inputs = ChannelSetting(info, "InputChannels");
    const std::uint32_t outputs = ChannelSetting(info, "OutputChannels");
    const std::string clientName = ClientNameSetting(info);

    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs, instead of launching one.
    m_client.reset(jack_client_open(clientName.c_str(), JackNoStartServer, &status));
    if (!m_client) {
        SetText(info->errorMessage, sizeof(info->errorMessage), "No JACK server is running");
        return ASE_NotPresent;
    }
    // One index runs over both directions: with 2 inputs and 2 outputs, i = 1 gives in_2 and i = 2
    // gives out_1.
    for (std::uint32_t i = 0; i < inputs + outputs; ++i) {
        const bool isInput = i < inputs;
        const std::string name =
            (isInput ? "in_" : "out_") + std::to_string(isInput ? i + 1 : i - inputs + 1);
        jack_port_t* port =
            jack_port_register(m_client.get(), name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               isInput ? JackPortIsInput : JackPortIsOutput, 0);
        if (port == nullptr) {
            SetText(info->errorMessage, sizeof(info->errorMessage),
                    "Unable to register the JACK ports");
            // Closes the client and drops the ports registered so far. The notifier has not been
            // started yet, so Exit finds nothing to join.
            Exit();
            return ASE_HWMalfunction;
        }
        (isInput ? m_inputPorts : m_outputPorts).push_back(port);
    }
    m_bufferSize = jack_get_buffer_size(m_client.get());
    m_sampleRate = jack_get_sample_rate(m_client.get());
    // JACK takes callbacks only while the client is inactive, so they are set here, ahead of the
    // activation in Start.
    jack_set_process_callback(m_client.get(), &OnProcess, this);
    jack_set_buffer_size_callback(m_client.get(), &OnBufferSize, this);
    jack_on_info_shutdown(m_client.get(), &OnShutdown, this);

    // An earlier Exit leaves the quit flag set; a new thread would end at once if it were not
    // cleared first.
    m_bNotifierQuit = false;
    m_bResetWanted = false;
    m_notifier = std::thread(&CJackAsioDriver::NotifierThread, this);
    return ASE_OK;
}

// The order matters: the cycles stop and the host is detached first, then the notifier is joined,
// and only then is the client closed. Must not run on the notifier thread, which cannot join
// itself.
ASIOError CJackAsioDriver::Exit() {
    if (!m_client) {
        return ASE_OK;
    }
    DisposeBuffers();
    if (m_notifier.joinable()) {
        {
            // The notifier tests the flag under this mutex, so the change cannot fall between its
            // test and its wait.
            std::lock_guard lock(m_notifierMutex);
            m_bNotifierQuit = true;
        }
        m_notifierWake.notify_one();
        m_notifier.join();
    }
    m_client.reset();
    // The port pointers belonged to the client just closed.
    m_inputPorts.clear();
    m_outputPorts.clear();
    return ASE_OK;
}

ASIOError CJackAsioDriver::Start() {
    if (!m_client) {
        return ASE_NotPresent;
    }
    if (m_buffers.empty()) {
        return ASE_InvalidMode;
    }
    if (m_bActive) {
        return ASE_OK;
    }
    // No cycle runs before activation, so the process thread's own fields can be reset here.
    m_nHalf = 0;
    m_samplePosition = 0;
    m_systemTime = 0;
    // Set before activation because the first cycle may run before jack_activate returns, and it
    // would otherwise be silent.
    m_bRunning = true;
    if (jack_activate(m_client.get()) != 0) {
        m_bRunning = false;
        return ASE_HWMalfunction;
    }
    m_bActive = true;
    return ASE_OK;
}

ASIOError CJackAsioDriver::Stop() {
    if (!m_bActive) {
        return ASE_OK;
    }
    // Clearing the flag before waiting makes later cycles take the silent path; the wait then
    // covers a cycle that had already passed the test. Must not be called from a buffer switch,
    // which would wait for its own cycle to end.
    m_bRunning = false;
    WaitUntilNoCycle();
    // A client whose server has gone fails here; it is closed by Exit all the same.
    jack_deactivate(m_client.get());
    m_bActive = false;
    return ASE_OK;
}

ASIOError CJackAsioDriver::GetChannels(ASIOLong* inputs, ASIOLong* outputs) const {
    if (!m_client) {
        return ASE_NotPresent;
    }
    *inputs = static_cast<ASIOLong>(m_inputPorts.size());
    *outputs = static_cast<ASIOLong>(m_outputPorts.size());
    return ASE_OK;
}

// One period is reported each way.
ASIOError CJackAsioDriver::GetLatencies(ASIOLong* input, ASIOLong* output) const {
    if (!m_client) {
        return ASE_NotPresent;
    }
    *input = static_cast<ASIOLong>(m_bufferSize);
    *output = static_cast<ASIOLong>(m_bufferSize);
    return ASE_OK;
}

ASIOError CJackAsioDriver::GetBufferSize(ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred,
                                         ASIOLong* granularity) const {
    if (!m_client) {
        return ASE_NotPresent;
    }
    *minimum = *maximum = *preferred = static_cast<ASIOLong>(m_bufferSize);
    *granularity = 0;
    return ASE_OK;
}

ASIOError CJackAsioDriver::CanSampleRate(ASIOSampleRate rate) const {
    if (!m_client) {
        return ASE_NotPresent;
    }
    // An exact comparison: with the server at 48000, 44100 gives ASE_NoClock.
    return rate == m_sampleRate ? ASE_OK : ASE_NoClock;
}

ASIOError CJackAsioDriver::GetSampleRate(ASIOSampleRate* rate) const {
    if (!m_client) {
        return ASE_NotPresent;
    }
    *rate = m_sampleRate;
    return ASE_OK;
}

// The server's rate is the only one.
ASIOError CJackAsioDriver::SetSampleRate(ASIOSampleRate rate) const {
    return CanSampleRate(rate);
}

ASIOError CJackAsioDriver::GetSamplePosition(ASIOSamples* position,
                                             ASIOTimeStamp* systemTime) const {
    // Also the answer once the server has gone, since OnShutdown clears the flag.
    if (!m_bRunning.load()) {
        return ASE_SPNotAdvancing;
    }
    *position = m_samplePosition.load();
    *systemTime = m_systemTime.load();
    return ASE_OK;
}

ASIOError CJackAsioDriver::GetChannelInfo(ASIOChannelInfo* info) const {
    if (!m_client) {
        return ASE_NotPresent;
    }
    const auto& ports = info->isInput ? m_inputPorts : m_outputPorts;
    if (info->channel < 0 || static_cast<std::size_t>(info->channel) >= ports.size()) {
        return ASE_InvalidParameter;
    }
    jack_port_t* port = ports[static_cast<std::size_t>(info->channel)];
    info->isActive = ASIOFalse;
    // A channel is active when CreateBuffers made a buffer for its port.
    for (const Buffer& buffer : m_buffers) {
        if (buffer.port == port) {
            info->isActive = ASIOTrue;
        }
    }
    info->channelGroup = 0;
    info->type = ASIOSTFloat32LSB;
    SetText(info->name, sizeof(info->name), jack_port_short_name(port));
    return ASE_OK;
}

ASIOError CJackAsioDriver::CreateBuffers(ASIOBufferInfo* infos, ASIOLong count, ASIOLong bufferSize,
                                         const ASIOCallbacks* callbacks) {
    if (!m_client) {
        return ASE_NotPresent;
    }
    // Existing buffers must be disposed of first, and only the period read by Init is accepted.
    if (!m_buffers.empty() || bufferSize != static_cast<ASIOLong>(m_bufferSize) ||
        callbacks == nullptr) {
        return ASE_InvalidMode;
    }
    // Built in a local list, so a bad channel leaves m_buffers empty; pointers already written to
    // infos are then no longer valid.
    std::vector<Buffer> buffers;
    for (ASIOLong i = 0; i < count; ++i) {
        const auto& ports = infos[i].isInput ? m_inputPorts : m_outputPorts;
        const ASIOLong channel = infos[i].channelNum;
        if (channel < 0 || static_cast<std::size_t>(channel) >= ports.size()) {
            return ASE_InvalidParameter;
        }
        // Both halves share one zeroed block: with a period of 256 it holds 512 floats, and half 1
        // starts at index 256.
        auto halves = std::make_unique<float[]>(2 * static_cast<std::size_t>(m_bufferSize));
        infos[i].buffers[0] = halves.get();
        infos[i].buffers[1] = halves.get() + m_bufferSize;
        buffers.push_back(
            {ports[static_cast<std::size_t>(channel)], infos[i].isInput != 0, std::move(halves)});
    }
    m_buffers = std::move(buffers);
    {
        // The notifier reads these two fields on its own thread.
        std::lock_guard lock(m_notifierMutex);
        m_callbacks = *callbacks;
        m_bHostCallbacks = true;
    }
    // The host is asked once here, so the process thread only has to read the result.
    m_bTimeInfo = m_callbacks.asioMessage != nullptr &&
                  m_callbacks.bufferSwitchTimeInfo != nullptr &&
                  m_callbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    return ASE_OK;
}

ASIOError CJackAsioDriver::DisposeBuffers() {
    if (!m_client) {
        return ASE_NotPresent;
    }
    // Cycles must have ended before the buffers they copy from are freed.
    Stop();
    {
        // Taking the mutex also waits for a reset request being sent; after this the notifier no
        // longer calls the host.
        std::lock_guard lock(m_notifierMutex);
        m_bHostCallbacks = false;
    }
    m_buffers.clear();
    return ASE_OK;
}

int CJackAsioDriver::OnProcess(jack_nframes_t frames, void* self) {
    static_cast<CJackAsioDriver*>(self)->Process(frames);
    // JACK drops a client whose process callback returns non-zero.
    return 0;
}

void CJackAsioDriver::Process(jack_nframes_t frames) {
    // If the flag were read first, Stop could clear it and see a count of 0 just before this cycle
    // counted itself in and used the buffers.
    m_nInCycle.fetch_add(1);
    // Each half holds m_bufferSize samples, so a longer period would run past its end.
    if (!m_bRunning.load() || frames != m_bufferSize) {
        SilenceOutputs(frames);
        m_nInCycle.fetch_sub(1);
        return;
    }
    const std::size_t bytes = frames * sizeof(float);
    for (Buffer& buffer : m_buffers) {
        if (buffer.isInput) {
            std::memcpy(buffer.halves.get() + m_nHalf * frames,
                        jack_port_get_buffer(buffer.port, frames), bytes);
        }
    }
    // JACK counts in microseconds, the time stamp in nanoseconds: 5 becomes 5000.
    const ASIOTimeStamp now = static_cast<ASIOTimeStamp>(jack_get_time()) * 1000;
    m_systemTime = now;
    if (m_bTimeInfo) {
        ASIOTime time{};
        // The position is that of this half's first sample: 0 in the first cycle, 256 in the
        // second at a period of 256.
        time.timeInfo = {1.0, now, m_samplePosition.load(), m_sampleRate,
                         kSystemTimeValid | kSamplePositionValid | kSampleRateValid};
        m_callbacks.bufferSwitchTimeInfo(&time, m_nHalf, ASIOTrue);
    } else {
        m_callbacks.bufferSwitch(m_nHalf, ASIOTrue);
    }
    for (Buffer& buffer : m_buffers) {
        if (!buffer.isInput) {
            std::memcpy(jack_port_get_buffer(buffer.port, frames),
                        buffer.halves.get() + m_nHalf * frames, bytes);
        }
    }
    m_samplePosition += frames;
    // Switches between 0 and 1, so the host gets the other half next time.
    m_nHalf ^= 1;
    // Comes last, after the final use of the buffers and the host's callbacks, because waiters
    // take a count of 0 to mean just that.
    m_nInCycle.fetch_sub(1);
}

// Goes over the ports, not m_buffers, so it also covers outputs the host made no buffer for. JACK
// does not clear these buffers itself.
void CJackAsioDriver::SilenceOutputs(jack_nframes_t frames) {
    for (jack_port_t* port : m_outputPorts) {
        std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
    }
}

// With m_bRunning cleared, no later cycle uses the buffers once this returns; with it still set,
// this only finds a gap between cycles. On the process thread inside a cycle it would never
// return.
void CJackAsioDriver::WaitUntilNoCycle() const {
    while (m_nInCycle.load() != 0) {
        std::this_thread::yield();
    }
}

// A period the buffers were not made for: the host has to build them again.
int CJackAsioDriver::OnBufferSize(jack_nframes_t frames, void* self) {
    auto* driver = static_cast<CJackAsioDriver*>(self);
    // m_bufferSize keeps the old value, so cycles of the new length are silent until Exit and Init
    // read the new period.
    if (frames != driver->m_bufferSize) {
        driver->m_bResetWanted = true;
        driver->m_notifierWake.notify_one();
    }
    return 0;
}

void CJackAsioDriver::OnShutdown(jack_status_t, const char*, void* self) {
    auto* driver = static_cast<CJackAsioDriver*>(self);
    // m_bActive stays set, so a later Stop still deactivates the client.
    driver->m_bRunning = false;
    driver->m_bResetWanted = true;
    driver->m_notifierWake.notify_one();
}

void CJackAsioDriver::NotifierThread() {
    // Held except during the wait, hence also while the host is called.
    std::unique_lock lock(m_notifierMutex);
    while (!m_bNotifierQuit) {
        m_notifierWake.wait_for(lock, kNotifierPoll);
        // Clearing the flag before sending keeps a request that arrives meanwhile for the next
        // pass; several requests before this point become one.
        if (!m_bResetWanted.exchange(false)) {
            continue;
        }
        // A cycle that was under way when the server went finishes first.
        WaitUntilNoCycle();
        // With no buffers created there is no host to tell, and the request is dropped.
        if (m_bHostCallbacks) {
            SendResetRequest();
        }
    }
}

// Runs with m_notifierMutex held, so the host must not call CreateBuffers, DisposeBuffers or Exit
// from inside this message; it has to note the request and act later.
void CJackAsioDriver::SendResetRequest() {
    if (m_callbacks.asioMessage != nullptr &&
        m_callbacks.asioMessage(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr) == 1) {
        m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }
}
