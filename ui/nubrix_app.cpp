#include "ui/nubrix_app.h"

#include "base/debug_log.h"
#include "base/debug_print.h"
#include "config/device_registry.h"
#include "platform/win32/platform_trace.h"
#include "ui/command_line.h"

std::string g_exePath;
std::string g_exeFolder;
std::string g_commandLine;
bool g_debugOption = false;

CNubrixApp theApp;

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

    CDeviceRegistry::InitProfile(commandLine.profileName);
    if (g_debugOption) {
        OpenDebugLog(g_exeFolder.c_str());
    }

    // The devices, sockets and the main window follow here once they exist.

    if (g_debugOption) {
        CloseDebugLog();
    }
    return FALSE;
}
