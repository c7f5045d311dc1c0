// CAudioGraph: one interface's audio set-up while its audio runs. Holds the device
// names and the native format, lists the active endpoints while it creates the
// transmit and receive filters, owns both and starts and stops them. Every operation
// runs on the user-interface thread; the filters' threads never read the graph.
#pragma once

#include <memory>

#include "audio/audio_rx_filter.h"
#include "audio/audio_tx_filter.h"
#include "audio/device/filter_list.h"
#include "platform/win32/types.h"

class CAudioGraph {
public:
    // Device names, in UTF-16 units (terminator excluded).
    static constexpr int kMaxDeviceNameUnits = 99;
    static constexpr int kDeviceNameBytes = kMaxDeviceNameUnits * 3 + 1;
    static constexpr const char* kMediaFileName = "Media File";

    CAudioGraph();
    // Neither stops nor deletes the filters: DestroyAudioGraphs comes first.
    ~CAudioGraph();
    CAudioGraph(const CAudioGraph&) = delete;
    CAudioGraph& operator=(const CAudioGraph&) = delete;

    void SetAudioFormat(int channels, int bytesPerSample, int rate);
    void SetAudioGraphParameter(WORD value);
    void SetInputDevice(int index, const char* name);
    void SetInputChannelFormat(int format);
    void SetOutputDeviceName(const char* name);
    void SetSpeakerDeviceName(const char* name);
    void SetOutputChannelFormat(int index, int format);
    HRESULT InitializeAudioGraphs();
    int SetInputLevel(WORD level);
    int SetVolumeRange(int min, int max);
    HRESULT SetOutputVolume(int level);
    void RunPlayback();
    void StopPlayback();
    int StartCapture();
    void StopCapture();
    int DestroyAudioGraphs();
    void DestroyFilters();
    void ClearOutputDeviceFlags();
    bool IsSpeakerAvailable() const;

    CAudioTxFilter* GetAudioTxFilter() const { return m_pAudioTxFilter.get(); }
    CAudioRxFilter* GetAudioRxFilter() const { return m_pAudioRxFilter.get(); }

    // State, for the interface client and tests.
    bool IsMediaFile() const { return m_bMediaFile != 0; }
    bool IsDialogic() const { return m_bDialogic != 0; }
    bool IsAsio() const { return m_bAsio != 0; }
    bool IsOutputFound() const { return m_bOutputFound != 0; }
    bool IsCaptureGraphReady() const { return m_bCaptureGraphReady != 0; }
    int GetInputChannelFormat() const { return m_nInputChannelFormat; }
    int GetInputChannels() const { return m_nInputChannels; }
    int GetOutputChannels() const { return m_nOutputChannels; }
    int GetBytesPerSample() const { return m_nBytesPerSample; }
    int GetSampleRate() const { return m_nSampleRate; }
    WORD GetAudioGraphParameter() const { return m_nAudioGraphParameter; }
    WORD GetInputLevel() const { return m_nInputLevel; }
    int GetCaptureDeviceCount() const { return m_captureList.GetCount(); }
    int GetRenderDeviceCount() const { return m_renderList.GetCount(); }

private:
    HRESULT GetCaptureFilterList();
    HRESULT GetRendererFilterList();
    HRESULT CreateAudioCaptureGraph();
    HRESULT CreateAudioPlaybackGraph();
    void CheckOutputDevices();

    char m_szInputDevice[kDeviceNameBytes] = {};
    char m_szOutputDevice[kDeviceNameBytes] = {};
    char m_szSpeakerDevice[kDeviceNameBytes] = {};
    CFilterList m_captureList;
    CFilterList m_renderList;
    BYTE m_bCaptureGraphReady = 0;
    BYTE m_bSpeakerFound = 0;
    BYTE m_bOutputFound = 0;
    int m_bCaptureStarted = 0;
    int m_bPlaybackRunning = 0;
    int m_nInputChannelFormat = 0;
    int m_nOutputChannelFormat = 0;
    int m_nInputChannels = 1;
    int m_nOutputChannels = 1;
    int m_nBytesPerSample = 2;
    int m_nSampleRate = 8000;
    WORD m_nAudioGraphParameter = 50;
    BYTE m_bSharedOutputDevice = 0;
    BYTE m_bMediaFile = 0;
    BYTE m_bDialogic = 0;
    BYTE m_bAsio = 0;
    WORD m_nInputLevel = 20;
    std::unique_ptr<CAudioTxFilter> m_pAudioTxFilter;
    std::unique_ptr<CAudioRxFilter> m_pAudioRxFilter;
};
