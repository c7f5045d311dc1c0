// The main window's frame on template 610: title, icons, anchors, size grip, the About
// entry and the kept position; the interface list and its commands come with CNubrixDlg.
#pragma once

#include "ui/window/template_dialog.h"

class CPlaceholderMainWindow : public CTemplateDialog {
public:
    CPlaceholderMainWindow();
    ~CPlaceholderMainWindow() override;

protected:
    bool OnInitDialog() override;
    void OnSysCommand(int command) override;
};
