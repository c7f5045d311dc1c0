// The interface configuration window (template 133), modeless over the main window.
// Its widgets show CConfigurationLogic and hand it the operator's choices; Apply,
// Enter, Escape and the close box only hide it, and the interface client destroys it
// once it finds it hidden.
#pragma once

#include <memory>

#include "link/client.h"
#include "link/client_windows.h"
#include "ui/dialogs/configuration_logic.h"
#include "ui/window/template_dialog.h"

class wxCommandEvent;
class wxKeyEvent;
class wxScrollEvent;

class CConfigurationDlg : public CTemplateDialog {
public:
    CConfigurationDlg(wxWindow* parent, int interfaceIndex, const CClientDevices& devices);
    // Stores the input level, however the window goes.
    ~CConfigurationDlg() override;

    const CConfigurationLogic& Logic() const { return m_logic; }

protected:
    bool OnInitDialog() override;

private:
    void ShowLogic();
    void OnSelchange(wxCommandEvent& event);
    void OnSelchangeLogicInput1(wxCommandEvent& event);
    void OnSelchangeLogicInput2(wxCommandEvent& event);
    void OnSelchangeLogicOutput1(wxCommandEvent& event);
    void OnSelchangeLogicOutput2(wxCommandEvent& event);
    // Either edit changed: both are stored together.
    void OnChangeLoginName(wxCommandEvent& event);
    void OnChangeLoginPassword(wxCommandEvent& event);
    void StoreLogin();
    // Apply only hides the window.
    void OnApply(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event, int code);
    void OnCharHook(wxKeyEvent& event);

    CConfigurationLogic m_logic;
};

// What the main window's factory hands the interface client: the window over parent
// for the interface, on the devices given. Destroying the result destroys the window.
std::unique_ptr<IClientConfigurationWindow> CreateConfigurationWindow(
    wxWindow* parent, int interfaceIndex, const CClientDevices& devices);
