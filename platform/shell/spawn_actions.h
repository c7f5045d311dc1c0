// posix_spawn file actions every started program gets: stdin from /dev/null and no
// descriptor of ours (sockets, log files) beyond stdout and stderr.
#pragma once

#include <spawn.h>

namespace nubrix::shell {

class SpawnActions {
public:
    // quiet also sends stdout and stderr to /dev/null.
    explicit SpawnActions(bool quiet);
    ~SpawnActions();
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // 0, or the errno value of the first action that could not be added.
    int Error() const { return m_error; }
    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    int m_error = 0;
};

}  // namespace nubrix::shell
