/*
 * Runs the main window on the test's devices when some are stored, else as the base application
 * does.
 */
#include "tests/ui/gui/gui_test_app.h"

#include "ui/nubrix_dlg.h"

namespace nubrix::test {

void CGuiTestApp::UseClientDevices(const CClientDevices* devices) {
    if (devices != nullptr) {
        m_devices = *devices;
    } else {
        m_devices.reset();
    }
}

void CGuiTestApp::RunMainWindow() {
    if (!m_devices) {
        CNubrixApp::RunMainWindow();
        return;
    }
    CNubrixDlg window(*m_devices);
    SetTopWindow(&window);
    window.Run();
    // Cleared before the local window is destroyed.
    SetTopWindow(nullptr);
}

CGuiTestApp& GuiTestApp() {
    return static_cast<CGuiTestApp&>(wxGetApp());
}

}  // namespace nubrix::test
