// Stand-in for ShellExecute "open" of a program: started directly with posix_spawn and
// an argument vector, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nubrix::shell {

// Splits a command line into arguments at blanks and tabs; double quotes group blanks
// into one argument and are removed.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts program with arguments as argv[1..] (argv[0] is program), the environment of
// this process, and stdin from /dev/null. The child is not waited for. 0 when it
// started, else the errno value.
int SpawnProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace nubrix::shell

namespace nubrix::shell {

// Lets the owner run a downloaded file (mode 0700). 0, or the errno value.
int MarkOwnerExecutable(const std::string& path);

}  // namespace nubrix::shell
