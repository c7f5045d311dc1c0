// An exclusive flock on a file, held by a child process as another local user's
// program would hold it (flock -x), until the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace nubrix::test {

class HeldLock {
public:
    // Creates the file when missing; IsHeld() tells whether the child took the lock.
    explicit HeldLock(const std::string& path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool IsHeld() const { return m_held; }
    // Ends the child, which frees the lock.
    void Release();

private:
    pid_t m_child = -1;
    int m_release = -1;  // the child holds the lock until this pipe closes
    bool m_held = false;
};

}  // namespace nubrix::test
