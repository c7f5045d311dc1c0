/*
 * Turns the chosen device names and native format into a transmit and a receive filter, then
 * forwards level, volume, start and stop calls to them. The setters come first, because
 * InitializeAudioGraphs reads the names, flags and format they leave in the members. It lists the
 * endpoints, creates the transmit filter, then the receive filter, and releases the monikers at
 * the end. The capture step may change the shared sample format, which the playback step then
 * uses. DestroyFilters ends the filters' life, and the methods that forward to a filter check that
 * it exists.
 */
#include "audio/audio_graph.h"

#include <cstring>
#include <string_view>

#include "audio/device/device_enumeration.h"
#include "audio/device/device_kind.h"
#include "base/debug_print.h"
#include "platform/win32/text.h"

namespace {

// The values equal Core Audio's EDataFlow, where eRender is 0 and eCapture is 1.
constexpr int kCaptureFlow = 1;
constexpr int kRenderFlow = 0;
constexpr HRESULT kNoDevices = 1;  // EnumFiltersToList found no endpoint
constexpr int kMediaFileRate = 32000;
constexpr int kTelephoneRate = 8000;

// Cuts the name at 99 UTF-16 units, not bytes. One unit needs at most 3 bytes in UTF-8, so out
// must hold 99 * 3 + 1 = 298 bytes, the size of the name fields. name must not be null and must
// not overlap out, since memcpy does the copy.
void CopyName(char* out, const char* name) {
    const std::size_t bytes =
        nubrix::text::PrefixBytesForUnits(std::string_view(name), CAudioGraph::kMaxDeviceNameUnits);
    std::memcpy(out, name, bytes);
    out[bytes] = '\0';
}

}  // namespace

CAudioGraph::CAudioGraph() {
    SetAudioFormat(1, 2, 8000);
}

CAudioGraph::~CAudioGraph() {
    ReleaseFilterListMonikers(m_captureList);
    ReleaseFilterListMonikers(m_renderList);
}

// Sets both directions to the same channel count; a later SetInputChannelFormat or
// SetOutputChannelFormat can make them differ.
void CAudioGraph::SetAudioFormat(int channels, int bytesPerSample, int rate) {
    m_nInputChannels = channels;
    m_nOutputChannels = channels;
    m_nBytesPerSample = bytesPerSample;
    m_nSampleRate = rate;
}

// 0 selects the default of 50; other values are kept as given.
void CAudioGraph::SetAudioGraphParameter(WORD value) {
    m_nAudioGraphParameter = value == 0 ? 50 : value;
}

// Sorts the input into media file, telephone, ASIO or, with no flag set, an ordinary endpoint.
// Clearing the flags first and testing in one else-if chain keeps at most one of them set. The
// tests see the shortened copy, not the caller's string.
void CAudioGraph::SetInputDevice(int /*index*/, const char* name) {
    CopyName(m_szInputDevice, name);
    m_bMediaFile = 0;
    m_bDialogic = 0;
    m_bAsio = 0;
    if (std::strcmp(m_szInputDevice, kMediaFileName) == 0) {
        m_bMediaFile = 1;
    } else if (IsTelephoneDevice(m_szInputDevice)) {
        m_bDialogic = 1;
    } else if (IsAsioDevice(m_szInputDevice)) {
        m_bAsio = 1;
    }
}

// Format 0 means one channel, 1 and 2 mean two. Another value is stored too but leaves the channel
// count as it was.
void CAudioGraph::SetInputChannelFormat(int format) {
    m_nInputChannelFormat = format;
    if (format == 0) {
        m_nInputChannels = 1;
    } else if (format == 1 || format == 2) {
        m_nInputChannels = 2;
    }
}

void CAudioGraph::SetOutputDeviceName(const char* name) {
    // The graph may pass its own field back in.
    if (name != m_szOutputDevice) {
        // Copying the field onto itself would give memcpy overlapping buffers, hence the pointer
        // test above.
        CopyName(m_szOutputDevice, name);
    }
    // Before the filter exists the name is only kept; CreateAudioPlaybackGraph passes it on later.
    if (m_pAudioRxFilter) {
        m_pAudioRxFilter->SetOutputDeviceName(m_szOutputDevice);
    }
}

void CAudioGraph::SetSpeakerDeviceName(const char* name) {
    if (name != m_szSpeakerDevice) {
        CopyName(m_szSpeakerDevice, name);
    }
    if (m_pAudioRxFilter) {
        m_pAudioRxFilter->SetSpeakerOutputDeviceName(m_szSpeakerDevice);
    }
}

// Accepts one more two-channel format than the input side: 1, 2 and 3 give two channels, 0 gives
// one.
void CAudioGraph::SetOutputChannelFormat(int /*index*/, int format) {
    m_nOutputChannelFormat = format;
    if (format == 0) {
        m_nOutputChannels = 1;
    } else if (format >= 1 && format <= 3) {
        m_nOutputChannels = 2;
    }
}

HRESULT CAudioGraph::InitializeAudioGraphs() {
    // Must be settled before the playback graph is created, because CheckOutputDevices reads it.
    // Two empty names also count as shared.
    m_bSharedOutputDevice = std::strcmp(m_szOutputDevice, m_szSpeakerDevice) == 0 ? 1 : 0;
    if (m_bSharedOutputDevice) {
        DebugPrint("Headset and Speaker sharing output device");
    }
    DebugPrint("Calling GetCaptureFilterList() ...");
    HRESULT hr = GetCaptureFilterList();
    // A failed enumeration returns before a filter is created; monikers already listed are then
    // released by the destructor.
    if (FAILED(hr)) {
        return hr;
    }
    DebugPrint("Calling GetRendererFilterList() ...");
    hr = GetRendererFilterList();
    if (FAILED(hr)) {
        return hr;
    }
    DebugPrint("Calling CreateAudioCaptureGraph() ...");
    CreateAudioCaptureGraph();
    DebugPrint("Calling CreateAudioPlaybackGraph() ...");
    CreateAudioPlaybackGraph();
    // Only now, since CheckOutputDevices still searches the render list while the playback graph
    // is created.
    ReleaseFilterListMonikers(m_captureList);
    ReleaseFilterListMonikers(m_renderList);
    return S_OK;
}

HRESULT CAudioGraph::GetCaptureFilterList() {
    const HRESULT hr = EnumFiltersToList(kCaptureFlow, m_captureList);
    if (FAILED(hr)) {
        DebugPrint("***ERROR*** Failed to enumerate audio input devices (0x%0x)",
                   static_cast<unsigned>(hr));
        return hr;
    }
    // kNoDevices is a success code, so FAILED lets it through. The method still returns S_OK, and
    // set-up goes on with an empty list.
    if (hr == kNoDevices) {
        DebugPrint("No DirectX compatible capture devices detected.");
    }
    return S_OK;
}

HRESULT CAudioGraph::GetRendererFilterList() {
    const HRESULT hr = EnumFiltersToList(kRenderFlow, m_renderList);
    if (FAILED(hr)) {
        return hr;
    }
    if (hr == kNoDevices) {
        DebugPrint("***ERROR*** Failed to enumerate audio output devices (0x%0x)",
                   static_cast<unsigned>(hr));
    }
    return S_OK;
}

HRESULT CAudioGraph::CreateAudioCaptureGraph() {
    m_pAudioTxFilter = std::make_unique<CAudioTxFilter>();
    if (m_bMediaFile) {
        // Written to the member as well as to the filter, so that the receive filter is also
        // created at 32000 Hz.
        m_nSampleRate = kMediaFileRate;
        m_pAudioTxFilter->SetNativeAudioFormat(m_nInputChannelFormat, 0, m_nBytesPerSample,
                                               kMediaFileRate);
    } else if (m_bDialogic) {
        // One-byte samples at 8000 Hz stay in the members and reach the receive filter too. They
        // hold until SetAudioFormat is called again.
        m_nInputChannels = 1;
        m_nBytesPerSample = 1;
        m_nSampleRate = kTelephoneRate;
        m_pAudioTxFilter->SetNativeAudioFormat(m_nInputChannelFormat, 1, 1, kTelephoneRate);
    } else {
        // An ASIO input gets the native format below but no endpoint name.
        if (!m_bAsio) {
            m_pAudioTxFilter->SetInputDeviceName(m_szInputDevice);
        }
        m_pAudioTxFilter->SetNativeAudioFormat(m_nInputChannelFormat, m_nInputChannels,
                                               m_nBytesPerSample, m_nSampleRate);
    }
    m_bCaptureGraphReady = 1;
    return S_OK;
}

// Runs after CreateAudioCaptureGraph, which may have replaced the sample size and rate used here.
HRESULT CAudioGraph::CreateAudioPlaybackGraph() {
    m_pAudioRxFilter = std::make_unique<CAudioRxFilter>();
    m_pAudioRxFilter->SetOutputDeviceName(m_szOutputDevice);
    m_pAudioRxFilter->SetNativeAudioFormat(m_nOutputChannelFormat, m_nOutputChannels,
                                           m_nBytesPerSample, m_nSampleRate);
    CheckOutputDevices();
    return S_OK;
}

// Looks both names up in the render list and passes a name on again when it is found. With a
// telephone or ASIO input the output is not looked up, so its flag stays 0. A shared speaker is
// not looked up either; IsSpeakerAvailable then answers from the output's flag.
void CAudioGraph::CheckOutputDevices() {
    m_bOutputFound = 0;
    m_bSpeakerFound = 0;
    if (!m_bDialogic && !m_bAsio && m_renderList.Find(-1, m_szOutputDevice) >= 0) {
        m_bOutputFound = 1;
        SetOutputDeviceName(m_szOutputDevice);
    }
    if (!m_bSharedOutputDevice && m_renderList.Find(-1, m_szSpeakerDevice) >= 0) {
        m_bSpeakerFound = 1;
        SetSpeakerDeviceName(m_szSpeakerDevice);
    }
}

int CAudioGraph::SetInputLevel(WORD level) {
    m_nInputLevel = level;
    if (m_pAudioTxFilter) {
        m_pAudioTxFilter->SetAudioInputLevel(level);
    }
    return 0;
}

// Returns 1 while there is no receive filter, otherwise the filter's own result.
int CAudioGraph::SetVolumeRange(int min, int max) {
    if (!m_pAudioRxFilter) {
        return 1;
    }
    return m_pAudioRxFilter->SetVolumeRange(min, max);
}

HRESULT CAudioGraph::SetOutputVolume(int level) {
    if (!m_pAudioRxFilter) {
        return S_OK;
    }
    return m_pAudioRxFilter->SetAudioOutputVolume(level);
}

// The flag makes repeated calls harmless, and only StopPlayback clears it. Call that before
// running a newly created receive filter, or its Run is not reached.
void CAudioGraph::RunPlayback() {
    if (m_bPlaybackRunning) {
        return;
    }
    m_bPlaybackRunning = 1;
    if (m_pAudioRxFilter) {
        m_pAudioRxFilter->Run();
    }
}

// Clears the flag only; the receive filter's Stop is called from DestroyFilters.
void CAudioGraph::StopPlayback() {
    if (!m_bPlaybackRunning) {
        return;
    }
    DebugPrint("Successfully Stopped AudioRx filter graph");
    m_bPlaybackRunning = 0;
}

int CAudioGraph::StartCapture() {
    if (m_bCaptureStarted) {
        return 0;
    }
    if (m_pAudioTxFilter) {
        m_pAudioTxFilter->Start();
    }
    m_bCaptureStarted = 1;
    return 0;
}

void CAudioGraph::StopCapture() {
    if (!m_bCaptureStarted) {
        return;
    }
    if (m_pAudioTxFilter) {
        m_pAudioTxFilter->Stop();
    }
    m_bCaptureStarted = 0;
}

int CAudioGraph::DestroyAudioGraphs() {
    m_bCaptureGraphReady = 0;
    DestroyFilters();
    return 0;
}

// Stops each filter before deleting it. Pointers obtained from GetAudioTxFilter or
// GetAudioRxFilter dangle afterwards, so their users must let go first. A second call finds both
// pointers empty and does nothing more.
void CAudioGraph::DestroyFilters() {
    if (m_pAudioTxFilter) {
        m_pAudioTxFilter->Stop();
        m_pAudioTxFilter.reset();
    }
    if (m_pAudioRxFilter) {
        m_pAudioRxFilter->Stop();
        m_pAudioRxFilter.reset();
    }
    m_bCaptureGraphReady = 0;
}

void CAudioGraph::ClearOutputDeviceFlags() {
    m_bOutputFound = 0;
    m_bSpeakerFound = 0;
}

// With a shared device the speaker flag is never set, so the output's flag stands for both.
bool CAudioGraph::IsSpeakerAvailable() const {
    return m_bSharedOutputDevice ? m_bOutputFound != 0 : m_bSpeakerFound != 0;
}
