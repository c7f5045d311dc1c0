/*
 * Forks a child that takes the flock through its own open file, so the lock conflicts with the
 * test's own attempts. One pipe carries the child's one-byte verdict back; the end of the other
 * tells it to exit.
 */
#include "tests/support/held_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nubrix::test {

HeldLock::HeldLock(const std::string& path) {
    int taken[2];
    int release[2];
    if (pipe2(taken, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(release, O_CLOEXEC) != 0) {
        close(taken[0]);
        close(taken[1]);
        return;
    }
    m_child = fork();
    if (m_child == 0) {
        close(taken[0]);
        // Without this the child would keep its own pipe open and never read end of file.
        close(release[1]);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
        if (write(taken[1], &ok, 1) != 1 || ok == 0) {
            _exit(1);
        }
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    // A child that dies before reporting now yields end of file, not a hang.
    close(taken[1]);
    close(release[0]);
    m_release = release[1];
    char ok = 0;
    m_held = m_child > 0 && read(taken[0], &ok, 1) == 1 && ok == 1;
    close(taken[0]);
}

HeldLock::~HeldLock() {
    Release();
}

void HeldLock::Release() {
    if (m_release >= 0) {
        close(m_release);
        m_release = -1;
    }
    if (m_child > 0) {
        int status = 0;
        waitpid(m_child, &status, 0);
        m_child = -1;
    }
    m_held = false;
}

}  // namespace nubrix::test
