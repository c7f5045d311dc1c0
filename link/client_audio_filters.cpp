// The interface client configures its two audio filters from the interface's client and
// options records and its profile subkey, in a fixed order; a failing step ends the
// configuration with its result. User-interface thread, while both filter threads wait
// for their configuration.
#include "audio/audio_graph.h"
#include "audio/device/asio_host.h"
#include "base/debug_print.h"
#include "base/version_info.h"
#include "config/configuration_data.h"
#include "config/device_registry.h"
#include "link/client.h"
#include "logic/telephone_channel.h"

namespace {

// Codecs other than this one need a server that knows them.
constexpr int kBaseCodec = 1;
constexpr BYTE kBaseSpeakerDimStep = 2;
// A detection time of 1 ms is what older servers send for "on".
constexpr std::uint16_t kVadTimeOn = 1;
constexpr std::uint16_t kVadTimeOnMs = 100;

int CodecForServer(std::int16_t clientId) {
    if (g_serverVersion.IsOlderThan(2, 1, 0, 92)) {
        return kBaseCodec;
    }
    BYTE codec = 0;
    g_configurationData.GetClientAudioCodec(clientId, &codec);
    return codec;
}

BYTE SpeakerDimStepForServer(std::int16_t clientId) {
    if (g_serverVersion.IsOlderThan(2, 1, 0, 103)) {
        return kBaseSpeakerDimStep;
    }
    BYTE step = 0;
    g_configurationData.GetClientSpeakerDimReductionStep(clientId, &step);
    return step;
}

// A setter's result; a negative one is traced with the step's text.
bool Failed(int result, const char* text) {
    // Zero and positive results count as success, as with FAILED. Callers assign hr inside the
    // argument, which is evaluated before the call, so hr already holds the result they return.
    if (result < 0) {
        DebugPrint("%s", text);
        return true;
    }
    return false;
}

}  // namespace

// Runs after InitializeAudioGraphs and before the receive filter's configuration, which needs the
// codec channel set here. It undoes nothing on failure: the start releases the whole graph.
HRESULT CClient::ConfigureAudioTransmitFilter(const std::string& inputConnector,
                                              CAudioCodecChannel** codecChannel) {
    CAudioTxFilter* tx = m_pAudioGraph->GetAudioTxFilter();
    // A graph without this filter counts as success, and the caller's codec channel pointer is
    // left as it was.
    if (tx == nullptr) {
        return S_OK;
    }
    CDeviceRegistry registry(m_nInterfaceIndex);
    const std::int16_t id = GetClientId();
    const CConfigurationData& records = g_configurationData;
    const std::string tag = TraceTag();
    DebugLineCallback writer = nullptr;
    int hr = tx->SetDebugInfo(1, tag.c_str(), *GetDebugLogCallback(&writer));
    if (Failed(hr, "ERROR: Unable to configure Tx Debug Info")) {
        return hr;
    }
    std::string inputDevice;
    ULONG capacity = kDeviceNameCapacity;
    registry.GetAudioInputDevice(m_nInputDevice, &inputDevice, &capacity);
    tx->SetInputDeviceName(inputDevice.c_str());
    // Both filters share this one socket, so it must stay open while they run; Disconnect stops
    // the audio before closing it.
    if (Failed(hr = tx->SetSocket(&m_audioSocket), "ERROR: Unable to configure Tx Socket")) {
        return hr;
    }
    std::uint16_t rate = 0;
    // This is the client's configured rate even with an ASIO input, whose driver rate goes to the
    // graph only.
    records.GetClientSampleRate(id, &rate);
    if (Failed(hr = tx->SetEncodedAudioFormat(1, 2, rate),
               "ERROR: Unable to configure Tx Encoded Audio Format")) {
        return hr;
    }
    std::uint16_t agcLevel = 0;
    records.GetClientAutomaticGainControlLevel(id, &agcLevel);
    // The level is passed along even when gain control is off; the flag alone says whether it is
    // on.
    if (Failed(hr = tx->SetAgc(records.GetClientAutomaticGainControl(id) != 0, agcLevel),
               "ERROR: Unable to configure Tx Automatic Gain Control")) {
        return hr;
    }
    std::uint16_t silence = 0;
    records.GetClientSilenceSuppressionTime(id, &silence);
    if (Failed(hr = tx->SetSilenceSuppressionTime(silence),
               "ERROR: Unable to configure Tx Silence Suppression Time")) {
        return hr;
    }
    std::uint16_t vadTime = 0;
    records.GetClientVoiceActivityDetectionTime(id, &vadTime);
    // Only the value 1 is translated, to 100. A stored 0 stays 0 and a stored 250 stays 250.
    if (vadTime == kVadTimeOn) {
        vadTime = kVadTimeOnMs;
    }
    if (Failed(hr = tx->SetVadTime(vadTime),
               "ERROR: Unable to configure Tx Voice Activity Detection Time")) {
        return hr;
    }
    if (Failed(hr = tx->SetVbr(records.GetClientVariableBitRate(id) != 0),
               "ERROR: Unable to configure Tx Variable Bit Rate")) {
        return hr;
    }
    BYTE frames = 0;
    records.GetClientFramesPerPacket(id, &frames);
    // One recorded count fills both arguments, and the receive filter reads the same record, so
    // both directions use the same number.
    if (Failed(hr = tx->SetFramesPerPacket(frames, frames),
               "ERROR: Unable to configure Tx Frames Per Packet")) {
        return hr;
    }
    BYTE complexity = 0;
    records.GetClientEncodingComplexity(id, &complexity);
    if (Failed(hr = tx->SetComplexity(complexity),
               "ERROR: Unable to configure Tx Encoding Complexity")) {
        return hr;
    }
    BYTE quality = 0;
    records.GetClientEncodingQuality(id, &quality);
    if (Failed(hr = tx->SetQuality(quality), "ERROR: Unable to configure Tx Encoding Quality")) {
        return hr;
    }
    BYTE echo = 0;
    std::uint16_t tail = 0;
    records.GetClientEchoCancellation(id, &echo);
    records.GetClientEchoCancellationTail(id, &tail);
    if (Failed(hr = tx->SetEchoCancellation(echo != 0, tail),
               "ERROR: Unable to configure Tx Echo Cancellation")) {
        return hr;
    }
    BYTE encryption = 0;
    records.GetClientEncryption(id, &encryption);
    if (Failed(hr = tx->SetEncryption(encryption, nullptr, 0),
               "ERROR: Unable to configure Tx Encryption")) {
        return hr;
    }
    // This is the step that fills the codec channel for the receive filter. A failure in any
    // earlier step leaves it unset, but then the start ends before the receive filter is
    // configured.
    if (Failed(hr = tx->SetAudioCodec(CodecForServer(id), codecChannel),
               "ERROR: Unable to configure Tx Audio Codec")) {
        return hr;
    }
    // Only a telephone channel or an ASIO driver needs the filter's ring, because it delivers the
    // captured sound from outside the graph. For an ordinary endpoint the graph captures by itself
    // and no ring is requested.
    if (m_bTelephoneInput || m_bAsioInput) {
        CRingBuffer* ring = nullptr;
        if (Failed(hr = tx->GetRingBuffer(&ring),
                   "ERROR: Unable to get pointer to Audio Output buffer")) {
            return hr;
        }
        // The start sets at most one of the two sources, so testing the channel first takes
        // nothing from ASIO.
        if (CTelephoneChannel* channel = GetTelephoneChannel()) {
            channel->SetStreamFromBoardBuffer(ring);
        } else if (m_bAsioInput) {
            DebugPrint("Calling Asio.SetStreamingRingBuffer() ...");
            // This call binds the real ring, after LoadAsioInput has tried the same connector with
            // a null one. The index is kept because the stop and the failed start clear the slot
            // by it.
            m_nAsioCaptureBuffer =
                m_devices.asio->SetStreamingRingBuffer(inputConnector.c_str(), ring);
        }
    }
    std::uint16_t level = 0;
    registry.GetAudioInputLevel(m_nInputDevice, &level);
    m_pAudioGraph->SetInputLevel(level);
    // The signed id is passed as an unsigned word, so the -1 that stands before a login would
    // arrive as 65535.
    if (Failed(hr = tx->SetClientId(static_cast<WORD>(id)),
               "ERROR: Unable to configure Tx Client Id")) {
        return hr;
    }
    return S_OK;
}

// Mirrors the transmit side for the opposite direction, with the same socket, rate, frame count
// and codec choice. It must run second, because codecChannel comes from the transmit filter; that
// pointer is null if there was none.
HRESULT CClient::ConfigureAudioReceiveFilter(const std::string& outputConnector,
                                             CAudioCodecChannel* codecChannel) {
    CAudioRxFilter* rx = m_pAudioGraph->GetAudioRxFilter();
    if (rx == nullptr) {
        return S_OK;
    }
    CDeviceRegistry registry(m_nInterfaceIndex);
    const std::int16_t id = GetClientId();
    const CConfigurationData& records = g_configurationData;
    const std::string tag = TraceTag();
    DebugLineCallback writer = nullptr;
    int hr = rx->SetDebugInfo(1, tag.c_str(), *GetDebugLogCallback(&writer));
    if (hr < 0) {
        DebugPrint("{%s}: ERROR: Unable to configure Rx Debug Info", m_szSessionName.c_str());
        return hr;
    }
    std::string outputDevice;
    ULONG capacity = kDeviceNameCapacity;
    // ConfigureAudioGraph has already removed an old prefix from this entry and stored the short
    // name, so the filter and the graph are given the same device name. Reading it before that
    // step could hand over the old form.
    registry.GetAudioOutputDevice(m_nInputDevice, &outputDevice, &capacity);
    if ((hr = rx->SetOutputDeviceName(outputDevice.c_str())) < 0) {
        DebugPrint("{%s}: ERROR: Unable to configure Output Device Name", m_szSessionName.c_str());
        return hr;
    }
    // The adaptive setting is reduced to 1 or 0, and the buffer size is passed along in either
    // case.
    if (Failed(hr = rx->SetJitterBuffer(records.GetClientAdaptiveJitterBuffer(id) ? 1 : 0,
                                        records.GetClientJitterBufferSize(id)),
               "ERROR: Unable to configure Rx Jitter Buffer Size")) {
        return hr;
    }
    BYTE frames = 0;
    records.GetClientFramesPerPacket(id, &frames);
    if (Failed(hr = rx->SetFramesPerPacket(frames),
               "ERROR: Unable to configure Rx Frames Per Packets")) {
        return hr;
    }
    BYTE depth = 0;
    records.GetClientPacketResequencerDepth(id, &depth);
    if (Failed(hr = rx->SetResequencerDepth(depth),
               "ERROR: Unable to configure Rx Packet Resequencer Depth")) {
        return hr;
    }
    if (Failed(hr = rx->SetSocket(&m_audioSocket), "ERROR: Unable to configure Rx Socket")) {
        return hr;
    }
    std::uint16_t rate = 0;
    records.GetClientSampleRate(id, &rate);
    if (Failed(hr = rx->SetEncodedAudioFormat(1, 2, rate),
               "ERROR: Unable to configure Rx Encoded Audio Format")) {
        return hr;
    }
    BYTE echo = 0;
    records.GetClientEchoCancellation(id, &echo);
    // The recorded byte goes in unchanged here, while the transmit filter is told only whether it
    // is zero and gets the tail length instead of the channel.
    if (Failed(hr = rx->SetEchoCancellation(echo, codecChannel),
               "ERROR: Unable to configure Rx Echo Cancellation")) {
        return hr;
    }
    BYTE encryption = 0;
    records.GetClientEncryption(id, &encryption);
    if (Failed(hr = rx->SetEncryption(encryption, nullptr, 0),
               "ERROR: Unable to configure Rx Encryption")) {
        return hr;
    }
    if (Failed(hr = rx->SetAudioCodec(CodecForServer(id)),
               "ERROR: Unable to configure Rx Audio Codec")) {
        return hr;
    }
    // The ring carries sound the other way here: the filter's output goes to the telephone line or
    // the ASIO driver. An endpoint is played by the graph itself and skips this block.
    if (m_bTelephoneInput || m_bAsioInput) {
        CRingBuffer* ring = nullptr;
        if (Failed(hr = rx->GetRingBuffer(&ring),
                   "ERROR: Unable to get pointer to Audio Input buffer")) {
            return hr;
        }
        if (CTelephoneChannel* channel = GetTelephoneChannel()) {
            channel->SetStreamToBoardBuffer(ring);
        } else if (m_bAsioInput) {
            DebugPrint("Calling Asio.SetPlaybackRingBuffer(); connector: '%s', buffer: %p",
                       outputConnector.c_str(), static_cast<void*>(ring));
            // Kept apart from the capture index, since each direction has its own slot to clear on
            // release.
            m_nAsioPlaybackBuffer =
                m_devices.asio->SetPlaybackRingBuffer(outputConnector.c_str(), ring);
        }
        // The getter can succeed and still leave the pointer null, hence the test. For a telephone
        // input the opening does not last: RunAudio closes the ring again until the channel plays
        // to the line.
        if (ring != nullptr) {
            ring->EnableInput();
        }
    }
    std::int32_t volume = 0;
    registry.GetAudioOutputVolume(&volume);
    // The volume is set on the graph rather than on the filter, so it is not applied when the
    // graph has no receive filter and this method returns early.
    m_pAudioGraph->SetOutputVolume(volume);
    if (Failed(hr = rx->SetSpeakerDimStep(SpeakerDimStepForServer(id)),
               "ERROR: Unable to configure Rx Speaker Dim Reduction Step")) {
        return hr;
    }
    return S_OK;
}
