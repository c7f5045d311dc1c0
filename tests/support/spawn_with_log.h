// Starts a helper program of a test (a sound server, a window manager) with its output
// in a log file and standard input from /dev/null.
#pragma once

#include <sys/types.h>

#include <string>

namespace nubrix::test {

// args and envp are null-terminated; args[0] is looked up on the PATH. The child is killed
// when the thread that started it ends, so it never outlives a test program that
// crashes. The child's pid, or -1 when it could not be forked.
pid_t SpawnWithLog(char* const* args, char* const* envp, const std::string& logPath);

}  // namespace nubrix::test
