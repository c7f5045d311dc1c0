// The application object and its start-up.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

// Filled once by the start-up, read-only afterwards.
extern std::string g_exePath;
extern std::string g_exeFolder;
extern std::string g_commandLine;  // for a later installer launch
extern bool g_debugOption;

class CNubrixApp {
public:
    virtual ~CNubrixApp() = default;
    // The whole run of the program; always FALSE, as the framework expects.
    virtual BOOL InitInstance(const std::vector<std::string>& arguments);
};

extern CNubrixApp theApp;
