/*
 * Builds the list of descriptor changes a child makes before its program runs, stopping at the
 * first that fails to be added.
 */
#include "platform/shell/spawn_actions.h"

#include <fcntl.h>
#include <unistd.h>

namespace nubrix::shell {

SpawnActions::SpawnActions(bool quiet) {
    m_error = posix_spawn_file_actions_init(&m_actions);
    if (m_error != 0) {
        return;
    }
    m_error = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (m_error == 0 && quiet) {
        m_error =
            posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (m_error == 0 && quiet) {
        // Actions run in the order added, so stdout already points to /dev/null when stderr copies
        // it.
        m_error = posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (m_error == 0) {
        // Starts at descriptor 3, keeping the standard three.
        m_error = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
}

SpawnActions::~SpawnActions() {
    posix_spawn_file_actions_destroy(&m_actions);
}

}  // namespace nubrix::shell
