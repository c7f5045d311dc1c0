// The GUI tests' application object: the program's own, whose main window can be given
// the test's devices (a logic I/O on the fake DAQ runtime) instead of the program's.
#pragma once

#include <optional>

#include "link/client.h"
#include "ui/nubrix_app.h"

namespace nubrix::test {

class CGuiTestApp : public CNubrixApp {
public:
    // Null: the program's own devices again.
    void UseClientDevices(const CClientDevices* devices);

protected:
    void RunMainWindow() override;

private:
    std::optional<CClientDevices> m_devices;
};

CGuiTestApp& GuiTestApp();

}  // namespace nubrix::test
