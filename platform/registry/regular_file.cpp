/*
 * Opens a path and then checks the opened descriptor, not the path, so the status in *st belongs
 * to the very file the caller gets. On refusal the descriptor is closed and the caller receives a
 * text plus an errno value.
 */
#include "platform/registry/regular_file.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace nubrix::registry {

std::string NotRegularText(mode_t mode) {
    const char* kind = "a file of another kind";
    if (S_ISLNK(mode)) {
        kind = "a symbolic link";
    } else if (S_ISDIR(mode)) {
        kind = "a folder";
    } else if (S_ISFIFO(mode)) {
        kind = "a FIFO";
    } else if (S_ISSOCK(mode)) {
        kind = "a socket";
    } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
        kind = "a device";
    }
    return std::string(kind) + ", not a regular file";
}

std::string OpenRegularFile(const std::string& path, int flags, mode_t mode, UniqueFd* fd,
                            struct stat* st, int* error) {
    fd->Reset(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd->IsValid() || ::fstat(fd->Get(), st) != 0) {
        *error = errno;
        // errno is copied before this, because closing a descriptor may overwrite it.
        fd->Reset();
        // O_NOFOLLOW fails this way on a link in the file's own place.
        return *error == ELOOP ? "a symbolic link, which is not followed"
                               : std::error_code(*error, std::generic_category()).message();
    }
    if (!S_ISREG(st->st_mode)) {
        *error = 0;
        fd->Reset();
        // st was filled before the close, so the mode is still readable here.
        return NotRegularText(st->st_mode);
    }
    return {};
}

}  // namespace nubrix::registry
