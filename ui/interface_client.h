// One interface client as the main window drives it. CClientAdapter puts a CClient
// behind it; the window-logic tests put a scripted one, so that every timer branch and
// button runs without a server or a display.
#pragma once

#include <string>

class IInterfaceClient {
public:
    virtual ~IInterfaceClient() = default;

    virtual int GetState() const = 0;
    virtual void SetState(int state) = 0;
    virtual void RequestConnection() = 0;
    virtual bool IsReadyToConnect() const = 0;
    // Blocking: the whole login and audio start.
    virtual bool Connect() = 0;
    // False when the connection has been lost.
    virtual bool PollConnection() = 0;
    virtual void Disconnect() = 0;
    virtual void PollVoiceActivity() = 0;
    virtual void SendLogicInputStates() = 0;

    virtual std::string GetTalkName() const = 0;
    virtual std::string GetListenName() const = 0;
    virtual std::string GetStatus() const = 0;
    virtual void SetStatus(const std::string& status) = 0;
    virtual int GetRefresh() const = 0;
    virtual void SetRefresh(int refresh) = 0;
    virtual bool IsAutomaticLogin() const = 0;
    virtual void SetAutomaticLogin(bool automaticLogin) = 0;

    // Logic inputs and outputs 0 and 1.
    virtual bool IsInputConfigured(int index) const = 0;
    virtual bool IsInputActive(int index) const = 0;
    virtual bool IsOutputConfigured(int index) const = 0;
    virtual bool IsOutputActive(int index) const = 0;
    virtual void ToggleSimulate() = 0;
    virtual void ToggleOutputs() = 0;
    // The running audio can monitor the speaker.
    virtual bool IsSpeakerAvailable() const = 0;

    virtual void ShowStatisticsWindow() = 0;
    virtual bool UpdateStatisticsWindow() = 0;
    virtual void ShowConfigurationDialog() = 0;
    virtual void CloseConfigurationDialog() = 0;
    // A configuration window is open but the operator has closed or applied it.
    virtual bool HasHiddenConfigurationDialog() const = 0;
    virtual void RestartAudio() = 0;
};
