/*
 * Forks a child, ties its streams to /dev/null and the log, and runs the program in it.
 */
#include "tests/support/spawn_with_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace nubrix::test {

pid_t SpawnWithLog(char* const* args, char* const* envp, const std::string& logPath) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        return pid < 0 ? -1 : pid;
    }
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl() took effect, no death signal would come; the changed
    // parent pid shows that case.
    if (getppid() != parent) {
        _exit(127);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(out, STDERR_FILENO) < 0) {
        _exit(127);
    }
    // Returns only on failure, which the caller sees as exit status 127.
    execvpe(args[0], args, envp);
    _exit(127);
}

}  // namespace nubrix::test
