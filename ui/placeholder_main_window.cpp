/*
 * Shows the main window's template with its title, About entry, anchors and saved position,
 * without a CMainWindowLogic behind the controls.
 */
#include "ui/placeholder_main_window.h"

#include <cstring>

#include "base/string_table.h"
#include "ui/about_dlg.h"
#include "ui/dialog_utils.h"
#include "ui/main_window_template.h"

namespace {
// The same prefix as CNubrixDlg's, so both windows read and write one stored position.
constexpr char kPositionPrefix[] = "Main";
}

CPlaceholderMainWindow::CPlaceholderMainWindow() : CTemplateDialog(nullptr, kMainWindowTemplate) {}

CPlaceholderMainWindow::~CPlaceholderMainWindow() {
    // Done in this destructor, while the base class still has the window to measure.
    SaveWindowPosition(this, kPositionPrefix, true);
}

bool CPlaceholderMainWindow::OnInitDialog() {
    SetDialogTitle(this);
    const char* aboutText = LoadStringResource(IDS_ABOUTBOX);
    if (std::strlen(aboutText) != 0) {
        AddSystemMenuEntry(IDM_ABOUTBOX, aboutText, WXK_F1);
    }
    AddMainWindowAnchors(this);
    RestoreWindowPosition(this, kPositionPrefix, true);
    return true;
}

void CPlaceholderMainWindow::OnSysCommand(int command) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.ShowModal();
    }
}
