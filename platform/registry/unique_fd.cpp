/*
 * Closes the held descriptor before storing the next; -1 stores none.
 */
#include "platform/registry/unique_fd.h"

#include <unistd.h>

namespace nubrix::registry {

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

}  // namespace nubrix::registry
