/*
 * Turns a command line into arguments and starts programs without a shell. Split arguments can go
 * straight to SpawnProgram, which sets up the child's descriptors through SpawnActions and passes
 * on our environment.
 */
#include "platform/shell/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/shell/spawn_actions.h"

extern char** environ;

namespace nubrix::shell {

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            // Marks an argument even with nothing between the quotes, so a "" "b c"d gives three:
            // a, an empty one and b cd.
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

int SpawnProgram(const std::string& program, const std::vector<std::string>& arguments) {
    SpawnActions actions(false);
    if (actions.Error() != 0) {
        return actions.Error();
    }
    std::vector<char*> argv;
    // The pointers borrow from program and arguments, which outlive the call; posix_spawn does not
    // alter the strings.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno.
    return posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
}

}  // namespace nubrix::shell

namespace nubrix::shell {

int MarkOwnerExecutable(const std::string& path) {
    return ::chmod(path.c_str(), 0700) == 0 ? 0 : errno;
}

}  // namespace nubrix::shell
