// The system configuration dialog (template 611), modal and without a parent. Its
// widgets show CSystemConfigLogic; its warnings are message boxes.
#pragma once

#include "logic/logic_io.h"
#include "ui/dialogs/system_config_logic.h"
#include "ui/window/template_dialog.h"

class wxCommandEvent;
class wxFocusEvent;
class wxKeyEvent;

class CSystemConfigDlg : public CTemplateDialog, private IWarningBox {
public:
    explicit CSystemConfigDlg(CLogicIo& logicIo,
                              SystemConfigServices services = DefaultSystemConfigServices());

    // Runs the dialog until the operator ends it, then the closing checks, which warn
    // and set the GPIO slots up again.
    int DoModal();
    const CSystemConfigLogic& Logic() const { return m_logic; }

protected:
    bool OnInitDialog() override;

private:
    void Warn(const char* caption, const char* text) override;
    void ShowLogic();
    void OnSelchange(wxCommandEvent& event);
    void OnSelchangeClientAddress(wxCommandEvent& event);
    void OnSelchangeGpioDevice1(wxCommandEvent& event);
    void OnSelchangeGpioDevice2(wxCommandEvent& event);
    void OnSelchangeGpioDevice3(wxCommandEvent& event);
    // Ends the dialog as its OK command does.
    void OnApply(wxCommandEvent& event);
    void OnKillfocusServerAddress(wxFocusEvent& event);
    void OnKillfocusPort(wxFocusEvent& event);
    void LeaveEdits();
    void OnCharHook(wxKeyEvent& event);

    CSystemConfigLogic m_logic;
    bool m_bServerLeavePending = false;
};

// What the main window's "Configure..." button runs.
int RunSystemConfigurationDialog(CLogicIo& logicIo);
