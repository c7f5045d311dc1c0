// The interface client's audio start and stop: the input (an endpoint, an ASIO driver or
// a telephone channel), the audio graph with its two filters, and their release.
// User-interface thread.
#include "audio/audio_graph.h"
#include "audio/device/asio_host.h"
#include "audio/device/device_kind.h"
#include "base/debug_print.h"
#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "logic/telephone_channel.h"
#include "logic/telephone_interface.h"

namespace {

// The minimum is the larger number on purpose of the call: RunAudio passes both to SetVolumeRange
// in this order, so sorting them would turn the range round.
constexpr int kVolumeRangeMin = 5000;
constexpr int kVolumeRangeMax = 0;

// One reader serves the registry getters that share this signature, picked by member pointer.
// There is no error result: a getter that writes nothing yields an empty text.
std::string ReadText(CDeviceRegistry& registry,
                     void (CDeviceRegistry::*get)(std::int32_t, std::string*, ULONG*),
                     std::int32_t device) {
    std::string text;
    // A fresh copy for each call, since the getter takes the capacity by pointer and may change
    // it.
    ULONG capacity = CClient::kDeviceNameCapacity;
    (registry.*get)(device, &text, &capacity);
    return text;
}

// The output device name without an older version's prefix; the shortened name is
// stored back.
std::string OutputDeviceName(CDeviceRegistry& registry, std::int32_t device) {
    std::string name = ReadText(registry, &CDeviceRegistry::GetAudioOutputDevice, device);
    // The write back happens only when a prefix was removed, so the next start reads the short
    // name and leaves the profile alone.
    if (StripDirectSoundPrefix(&name)) {
        registry.SetAudioOutputDevice(device, name);
    }
    return name;
}

}  // namespace

HRESULT CClient::StartAudioCaptureAndPlayback() {
    // A second start changes nothing and still reports success, so new settings take effect only
    // after a stop, as in RestartAudioCaptureAndPlayback.
    if (m_bAudioStarted) {
        DebugPrint(
            "{%s}: WARNING: Attempt to start Audio Capture and Playback but it was already "
            "started ",
            m_szSessionName.c_str());
        return S_OK;
    }
    CDeviceRegistry registry(m_nInterfaceIndex);
    const std::string inputDevice =
        ReadText(registry, &CDeviceRegistry::GetAudioInputDevice, m_nInputDevice);
    const std::string inputConnector =
        ReadText(registry, &CDeviceRegistry::GetAudioInputConnector, m_nInputDevice);
    const std::string outputConnector =
        ReadText(registry, &CDeviceRegistry::GetAudioOutputConnector, m_nInputDevice);
    const std::int16_t clientId = GetClientId();
    std::uint16_t sampleRate = 0;
    g_configurationData.GetClientSampleRate(clientId, &sampleRate);
    // The configured rate is only a first choice. With 16000 configured and an ASIO driver running
    // at 48000, LoadAsioInput overwrites this with 48000, and the graph is then formatted at that
    // rate.
    int rate = sampleRate;

    // A normal stop leaves both flags as they were. Without this reset, an interface moved from
    // ASIO to an endpoint would still take the driver branch in RunAudio.
    m_bTelephoneInput = false;
    m_bAsioInput = false;
    // Bindings of an earlier start must never be cleared again: another interface on the
    // same driver may hold those slots now.
    m_nAsioCaptureBuffer = -1;
    m_nAsioPlaybackBuffer = -1;
    m_pTelephoneChannel.store(nullptr, std::memory_order_release);
    // Any other device needs nothing opened here. The failures in these two branches return
    // without ReleaseFailedStart because each helper gives back what it took before it reports an
    // error.
    if (IsTelephoneDevice(inputDevice)) {
        const HRESULT hr = OpenTelephoneInput(inputConnector);
        if (FAILED(hr)) {
            return hr;
        }
        m_bTelephoneInput = true;
    } else if (IsAsioDevice(inputDevice)) {
        const HRESULT hr = LoadAsioInput(inputDevice, inputConnector, outputConnector, &rate);
        if (FAILED(hr)) {
            return hr;
        }
    }

    if (!m_pAudioGraph) {
        m_pAudioGraph = std::make_unique<CAudioGraph>();
    }
    ConfigureAudioGraph(inputDevice, rate);

    DebugPrint("Calling m_pAudioGraph->InitializeAudioGraphs() ...");
    HRESULT hr = m_pAudioGraph->InitializeAudioGraphs();
    DebugPrint("... Done.");
    if (FAILED(hr)) {
        ReleaseFailedStart();
        return hr;
    }
    // The transmit step fills in the codec channel and the receive step is given the same one, so
    // the two calls cannot change places.
    CAudioCodecChannel* codecChannel = nullptr;
    hr = ConfigureAudioTransmitFilter(inputConnector, &codecChannel);
    if (FAILED(hr)) {
        DebugPrint("***ERROR*** Failed to configure Audio Transmit filter (0x%0x)",
                   static_cast<unsigned>(hr));
        ReleaseFailedStart();
        return hr;
    }
    hr = ConfigureAudioReceiveFilter(outputConnector, codecChannel);
    if (FAILED(hr)) {
        DebugPrint("***ERROR*** Failed to configure Audio Receive filter (0x%0x)",
                   static_cast<unsigned>(hr));
        ReleaseFailedStart();
        return hr;
    }
    hr = RunAudio();
    if (FAILED(hr)) {
        ReleaseFailedStart();
        return hr;
    }
    {
        std::lock_guard guard(m_graphLock);
        m_pCountedGraph = m_pAudioGraph.get();
    }
    // Set last, so a failed start leaves it false. StopAudioCaptureAndPlayback would then return
    // at once, which is why the failure paths above call ReleaseFailedStart instead.
    m_bAudioStarted = true;
    return S_OK;
}

HRESULT CClient::OpenTelephoneInput(const std::string& connector) {
    CTelephoneChannel* channel = m_devices.telephone->FindChannel(connector);
    if (channel == nullptr) {
        return E_FAIL;
    }
    BYTE rings = 0;
    g_configurationData.GetClientAutoAnswerRings(GetClientId(), &rings);
    channel->SetRingCount(rings);
    // The ring count doubles as the switch: 3 sets a count of 3 with automatic answering on, while
    // 0, also the value kept if none is read, turns it off.
    channel->SetAutoAnswer(rings != 0);
    if (channel->Open() == -1) {
        return E_FAIL;
    }
    // Published only after a successful open. The stop and the failed-start release close whatever
    // channel this pointer holds, so it must not name one that this interface failed to open.
    m_pTelephoneChannel.store(channel, std::memory_order_release);
    return S_OK;
}

// Loads the driver, tries both connector names with a null ring buffer, and replaces the caller's
// rate with the driver's. Each failure after the load unloads the driver here, since m_bAsioInput
// is still false and nobody else would.
HRESULT CClient::LoadAsioInput(const std::string& device, const std::string& inputConnector,
                               const std::string& outputConnector, int* rate) {
    CAsioHost& asio = *m_devices.asio;
    const std::string driver = AsioDriverNameOf(device);
    asio.LoadDriver(driver.c_str());
    if (asio.SetStreamingRingBuffer(inputConnector.c_str(), nullptr) == -1) {
        DebugPrint("{%s}: ERROR: ASIO Input Connector '%s' invalid", m_szSessionName.c_str(),
                   inputConnector.c_str());
        asio.UnloadDriver();
        return E_FAIL;
    }
    if (asio.SetPlaybackRingBuffer(outputConnector.c_str(), nullptr) == -1) {
        DebugPrint("{%s}: ERROR: ASIO Output Connector '%s' invalid", m_szSessionName.c_str(),
                   outputConnector.c_str());
        asio.UnloadDriver();
        return E_FAIL;
    }
    std::uint32_t driverRate = 0;
    asio.GetSampleRate(&driverRate);
    // The rate starts at zero, so a driver that reports nothing is turned down just like one that
    // reports zero.
    if (driverRate == 0) {
        DebugPrint("{%s}: ERROR: ASIO device returned invalid Sample Frequency.",
                   m_szSessionName.c_str());
        asio.UnloadDriver();
        return E_FAIL;
    }
    *rate = static_cast<int>(driverRate);
    DebugPrint("{%s}: Loaded ASIO driver %s ... sample frequency: %d KHz", m_szSessionName.c_str(),
               device.c_str(), *rate);
    // From here the loaded driver belongs to the running start: this flag tells the stop or
    // ReleaseFailedStart to unload it.
    m_bAsioInput = true;
    return S_OK;
}

// Must run before InitializeAudioGraphs, with the rate already settled by the input. Values preset
// to zero stay zero when the profile or the configuration supplies none.
void CClient::ConfigureAudioGraph(const std::string& inputDevice, int rate) {
    CDeviceRegistry registry(m_nInterfaceIndex);
    CAudioGraph& graph = *m_pAudioGraph;
    std::uint16_t parameter = 0;
    g_configurationData.GetClientAudioGraphParameter(GetClientId(), &parameter);
    graph.SetAudioFormat(1, 2, rate);
    graph.SetAudioGraphParameter(parameter);
    graph.SetInputDevice(m_nInputDevice, inputDevice.c_str());
    if (CAudioTxFilter* tx = graph.GetAudioTxFilter()) {
        tx->SetInputDeviceName(inputDevice.c_str());
    }
    std::int32_t inputChannel = 0;
    registry.GetAudioInputChannel(&inputChannel);
    graph.SetInputChannelFormat(inputChannel);
    graph.SetOutputDeviceName(OutputDeviceName(registry, m_nInputDevice).c_str());
    // The speaker is read from the program-wide profile, not from this interface's subkey, so
    // interfaces share it. A shortened name is stored back there too.
    graph.SetSpeakerDeviceName(
        OutputDeviceName(g_appProfile, CDeviceRegistry::kSpeakerDevice).c_str());
    std::int32_t outputChannel = 0;
    registry.GetAudioOutputChannel(&outputChannel);
    graph.SetOutputChannelFormat(0, outputChannel);
}

HRESULT CClient::RunAudio() {
    CDeviceRegistry registry(m_nInterfaceIndex);
    std::uint16_t level = 0;
    registry.GetAudioInputLevel(m_nInputDevice, &level);
    // Level and volume range are set before either branch below starts the audio, so the first
    // samples already use them.
    m_pAudioGraph->SetInputLevel(level);
    m_pAudioGraph->SetVolumeRange(kVolumeRangeMin, kVolumeRangeMax);
    // With ASIO the driver is started in place of the graph's own playback and capture. A
    // telephone input takes the other branch, like an endpoint.
    if (m_bAsioInput) {
        DebugPrint("Calling Asio.StartDriver() ...");
        m_devices.asio->StartDriver();
        DebugPrint(
            "CClient::StartAudioCaptureAndPlayback: StartDriverWithReferenceCount ... Done.");
    } else {
        m_pAudioGraph->RunPlayback();
        m_pAudioGraph->StartCapture();
    }
    if (m_bTelephoneInput) {
        CRingBuffer* ring = nullptr;
        if (CAudioRxFilter* rx = m_pAudioGraph->GetAudioRxFilter()) {
            rx->GetRingBuffer(&ring);
        }
        if (ring != nullptr) {
            // Opened again by the channel when it starts playing to the line.
            ring->DisableInput();
        }
    }
    return S_OK;
}

HRESULT CClient::StopAudioCaptureAndPlayback() {
    if (!m_bAudioStarted) {
        DebugPrint(
            "{%s}: WARNING: Attempt to stop Audio Capture and Playback but it is already "
            "stopped.",
            m_szSessionName.c_str());
        return S_OK;
    }
    // A start opens a channel or a driver, never both, so one branch is enough; for an endpoint
    // neither applies. The source is shut down before the graph is destroyed.
    if (CTelephoneChannel* channel = GetTelephoneChannel()) {
        channel->Close();
    } else if (m_bAsioInput) {
        CAsioHost& asio = *m_devices.asio;
        asio.ClearRingBuffer(m_nAsioCaptureBuffer);
        asio.ClearRingBuffer(m_nAsioPlaybackBuffer);
        asio.StopDriver();
        asio.UnloadDriver();
        m_nAsioCaptureBuffer = -1;
        m_nAsioPlaybackBuffer = -1;
    }
    DestroyAudioGraph();
    m_pTelephoneChannel.store(nullptr, std::memory_order_release);
    m_bAudioStarted = false;
    return S_OK;
}

void CClient::RestartAudioCaptureAndPlayback() {
    // The graph stands for running audio here: a restart request that is handled after a
    // disconnect finds none and must not start audio again.
    if (!m_pAudioGraph) {
        return;
    }
    StopAudioCaptureAndPlayback();
    StartAudioCaptureAndPlayback();
}

void CClient::DestroyAudioGraph() {
    if (!m_pAudioGraph) {
        return;
    }
    {
        // The lock covers only the withdrawal of the pointer and is released before the graph is
        // stopped.
        std::lock_guard guard(m_graphLock);
        m_pCountedGraph = nullptr;
    }
    // No status message reads the filters any more: they may be taken apart.
    m_pAudioGraph->StopPlayback();
    // The transmit filter sends its audio stop here.
    m_pAudioGraph->StopCapture();
    m_pAudioGraph->ClearOutputDeviceFlags();
    m_pAudioGraph->DestroyAudioGraphs();
    // The null pointer left here makes the next start build a new graph.
    m_pAudioGraph.reset();
}

void CClient::ReleaseFailedStart() {
    // Nothing of a failed start stays behind: a later start begins from scratch, and no
    // thread, driver or line is held for an interface without audio.
    if (m_bAsioInput) {
        CAsioHost& asio = *m_devices.asio;
        asio.ClearRingBuffer(m_nAsioCaptureBuffer);
        asio.ClearRingBuffer(m_nAsioPlaybackBuffer);
        // No StopDriver is needed, unlike in the normal stop: RunAudio calls StartDriver and then
        // returns S_OK, so a failure comes before it. A new failure after StartDriver would have
        // to stop the driver here as well.
        asio.UnloadDriver();
    }
    if (CTelephoneChannel* channel = GetTelephoneChannel()) {
        channel->Close();
    }
    DestroyAudioGraph();
    m_nAsioCaptureBuffer = -1;
    m_nAsioPlaybackBuffer = -1;
    m_pTelephoneChannel.store(nullptr, std::memory_order_release);
    // Cleared here although a normal stop keeps them, so after a failed start the interface
    // reports neither kind of input.
    m_bTelephoneInput = false;
    m_bAsioInput = false;
}
