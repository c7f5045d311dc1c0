// The windows an interface client opens, as the client sees them. The window layer
// implements them; the client only creates, feeds, finds closed and destroys them, all
// on the user-interface thread.
#pragma once

#include <memory>

#include "platform/win32/types.h"

class CServerConnectionHandler;

// The modeless statistics window of one interface.
class IClientStatisticsWindow {
public:
    virtual ~IClientStatisticsWindow() = default;
    virtual void SetDeviceName(const char* name) = 0;
    virtual void Show() = 0;
    // False once the operator has closed it.
    virtual bool IsVisible() const = 0;
    virtual void UpdateReceiveRates(DWORD bytesBeforeDecoding, DWORD decodedBytes,
                                    DWORD bytesAfterDecoding) = 0;
    virtual void UpdateSendRates(DWORD bytesBeforeEncoding, DWORD encodedBytes,
                                 DWORD bytesAfterEncoding) = 0;
    virtual void UpdateReceiveLoss(DWORD received, DWORD lost) = 0;
    virtual void UpdateSendLoss(DWORD received, DWORD lost) = 0;
    // Ends the window's dialog; the client destroys the object right after.
    virtual void End() = 0;
};

// The modeless configuration dialog of one interface.
class IClientConfigurationWindow {
public:
    virtual ~IClientConfigurationWindow() = default;
    virtual void Show() = 0;
    virtual bool IsVisible() const = 0;
};

// The main window as the maker of an interface's windows. Each window it makes sits over
// the main window; the update dialog is modal and has no parent.
class IClientWindowFactory {
public:
    virtual ~IClientWindowFactory() = default;
    // Null when the window cannot be made.
    virtual std::unique_ptr<IClientStatisticsWindow> CreateStatisticsWindow() = 0;
    virtual std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(
        int interfaceIndex) = 0;
    // Runs the update dialog on the connection's offer; true when the download succeeded
    // and the installer was started.
    virtual bool RunUpdateDialog(CServerConnectionHandler& connection) = 0;
    // The program ends once the current message has been handled.
    virtual void PostQuit(int exitCode) = 0;
};
