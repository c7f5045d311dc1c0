// The program's command line: "/profile <name>" and "/debug", matched without regard
// to case; every other argument is ignored but kept for a later installer launch.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    std::string exePath;      // the first argument, as the program was started
    std::string exeFolder;    // exePath up to its last path separator
    std::string commandLine;  // "\"exePath\"" and every further argument as typed
    std::string profileName;  // at most 50 characters; empty without "/profile"
    bool debugOption = false;
};

// False when there is no argument at all (not even the program's own path).
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine* out);
