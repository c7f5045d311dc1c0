// A CClient as the main window drives it. It also stands between the client and the
// maker of its windows, so that the window can tell when the operator has closed an
// interface's configuration window.
#pragma once

#include "link/client.h"
#include "ui/interface_client.h"

class CClientAdapter : public IInterfaceClient, private IClientWindowFactory {
public:
    // Initialised from the interface's profile subkey, posting to parent, its windows
    // made by windows.
    CClientAdapter(int interfaceIndex, const CClientDevices& devices, CClientParent* parent,
                   IClientWindowFactory* windows);
    ~CClientAdapter() override;

    CClient& Client() { return m_client; }

    int GetState() const override { return m_client.GetState(); }
    void SetState(int state) override { m_client.SetState(state); }
    void RequestConnection() override { m_client.RequestConnection(); }
    bool IsReadyToConnect() const override { return m_client.IsReadyToConnect(); }
    bool Connect() override { return m_client.Connect(); }
    bool PollConnection() override { return m_client.PollConnection(); }
    void Disconnect() override { m_client.Disconnect(); }
    void PollVoiceActivity() override { m_client.PollVoiceActivity(); }
    void SendLogicInputStates() override { m_client.SendLogicInputStates(); }

    std::string GetTalkName() const override { return m_client.GetTalkName(); }
    std::string GetListenName() const override { return m_client.GetListenName(); }
    std::string GetStatus() const override { return m_client.GetStatus(); }
    void SetStatus(const std::string& status) override { m_client.SetStatus(status); }
    int GetRefresh() const override { return m_client.GetRefresh(); }
    void SetRefresh(int refresh) override { m_client.SetRefresh(refresh); }
    bool IsAutomaticLogin() const override { return m_client.IsAutomaticLogin(); }
    void SetAutomaticLogin(bool automaticLogin) override {
        m_client.SetAutomaticLogin(automaticLogin);
    }

    bool IsInputConfigured(int index) const override;
    bool IsInputActive(int index) const override;
    bool IsOutputConfigured(int index) const override;
    bool IsOutputActive(int index) const override;
    void ToggleSimulate() override { m_client.GetLogic().ToggleSimulate(); }
    void ToggleOutputs() override { m_client.GetLogic().ToggleOutputs(); }
    bool IsSpeakerAvailable() const override;

    void ShowStatisticsWindow() override { m_client.ShowStatisticsWindow(); }
    bool UpdateStatisticsWindow() override { return m_client.UpdateStatisticsWindow(); }
    void ShowConfigurationDialog() override { m_client.ShowConfigurationDialog(); }
    void CloseConfigurationDialog() override { m_client.CloseConfigurationDialog(); }
    bool HasHiddenConfigurationDialog() const override;
    void RestartAudio() override { m_client.RestartAudioCaptureAndPlayback(); }

private:
    class CWatchedConfigurationWindow;

    std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow() override;
    std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(
        int interfaceIndex) override;
    bool RunUpdateDialog(CServerConnectionHandler& connection) override;
    void PostQuit(int exitCode) override;

    IClientWindowFactory* m_pWindows;
    // The open configuration window, while the client keeps one.
    const IClientConfigurationWindow* m_pConfiguration = nullptr;
    mutable CClient m_client;  // last: goes first, with any window it still holds
};
