#include "ui/nubrix_app.h"

#include <wx/msgdlg.h>

#include "audio/device/asio_host.h"
#include "base/debug_log.h"
#include "base/debug_print.h"
#include "base/string_table.h"
#include "config/device_registry.h"
#include "link/server_connection_update_sub_handler.h"
#include "logic/logic_io.h"
#include "logic/telephone_interface.h"
#include "platform/net/winsock.h"
#include "platform/win32/platform_trace.h"
#include "ui/command_line.h"
#include "ui/debug_log_location.h"
#include "ui/nubrix_dlg.h"
#include "ui/operator_prompt.h"

std::string g_exePath;
std::string g_exeFolder;
std::string g_commandLine;
bool g_debugOption = false;

wxIMPLEMENT_APP_NO_MAIN(CNubrixApp);

BOOL CNubrixApp::InitInstance(const std::vector<std::string>& arguments) {
    // What the platform layers must report reaches the same trace as the program's lines.
    nubrix::win32::SetPlatformTraceSink(&EmitDebugLine);

    CommandLine commandLine;
    if (!ParseCommandLine(arguments, &commandLine)) {
        return FALSE;
    }
    g_exePath = commandLine.exePath;
    g_exeFolder = commandLine.exeFolder;
    g_commandLine = commandLine.commandLine;
    g_debugOption = commandLine.debugOption;
    // An installer started later gets the program's own arguments.
    CServerConnectionUpdateSubHandler::SetCommandLine(g_commandLine);

    CDeviceRegistry::InitProfile(commandLine.profileName);
    if (g_debugOption) {
        OpenProgramDebugLog(g_exeFolder);
    }

    // The channels ask the operator while an interface starts its audio.
    static CMessageBoxOperatorPrompt operatorPrompt;
    g_telephoneInterface.SetOperatorPrompt(&operatorPrompt);
    g_telephoneInterface.Initialize();
    Asio.CreateDriverList();
    g_logicIo.Configure();
    if (!StartSockets()) {
        ShowStartupFailure(LoadStringResource(IDS_SOCKETS_INIT_FAILED));
        return FALSE;
    }

    // The toolkit itself was started by main. Its own settings carry the maker's name;
    // the program keeps all of its settings in the registry profile.
    SetVendorName(wxString::FromUTF8(LoadStringResource(IDS_MAKER_NAME)));
    RunMainWindow();
    nubrix::net::WSACleanup();

    if (g_debugOption) {
        CloseDebugLog();
    }
    g_telephoneInterface.Shutdown();
    return FALSE;
}

bool CNubrixApp::StartSockets() {
    nubrix::net::WSADATA data{};
    return nubrix::net::WSAStartup(nubrix::net::MAKEWORD(2, 2), &data) == 0;
}

void CNubrixApp::ShowStartupFailure(const char* text) {
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8("Nubrix"), wxOK);
}

void CNubrixApp::RunMainWindow() {
    CNubrixDlg window;
    SetTopWindow(&window);
    window.Run();
    SetTopWindow(nullptr);
}
