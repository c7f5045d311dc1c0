#include "platform/shell/signature.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/shell/spawn_actions.h"

extern char** environ;

namespace nubrix::shell {

int VerifyDetachedSignature(const std::string& file, const std::string& signature,
                            const std::string& keyring) {
    if (keyring.empty()) {
        return -ENOENT;
    }
    SpawnActions actions(true);
    if (actions.Error() != 0) {
        return -actions.Error();
    }
    // gpgv reads a keyring name without a slash from its home folder; a named keyring
    // replaces the user's trusted keys. "--" keeps a file name that begins with a dash
    // from being read as an option.
    const std::string keyringPath =
        keyring.find('/') == std::string::npos ? "./" + keyring : keyring;
    const char* argv[] = {kGpgvPath, "--quiet",         "--keyring",  keyringPath.c_str(),
                          "--",      signature.c_str(), file.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kGpgvPath, actions.Get(), nullptr,
                                    const_cast<char* const*>(argv), environ);
    if (spawned != 0) {
        return -spawned;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -errno;
        }
    }
    if (!WIFEXITED(status)) {
        return -EINTR;
    }
    return WEXITSTATUS(status);
}

}  // namespace nubrix::shell
