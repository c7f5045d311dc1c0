// The application object and its start-up.
#pragma once

#include <wx/app.h>

#include <string>
#include <vector>

#include "platform/win32/types.h"

// Filled once by the start-up, read-only afterwards.
extern std::string g_exePath;
extern std::string g_exeFolder;
extern std::string g_commandLine;  // for a later installer launch
extern bool g_debugOption;

// wxWidgets owns the one application object: main creates it, and the toolkit's clean-up
// deletes it. The program never enters wx's main loop; the main window's modal loop is
// the only one.
class CNubrixApp : public wxApp {
public:
    // The whole run of the program; always FALSE, as the framework expects.
    virtual BOOL InitInstance(const std::vector<std::string>& arguments);

protected:
    virtual bool StartSockets();
    virtual void ShowStartupFailure(const char* text);
    // Runs the main window once, modally.
    virtual void RunMainWindow();
};

wxDECLARE_APP(CNubrixApp);
