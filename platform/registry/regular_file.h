// Opening a file of the store or a key file in a folder that other local users may be
// able to write: never through a symbolic link, never blocking (a FIFO or a device in
// its place), and only when it is a regular file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/registry/unique_fd.h"

namespace nubrix::registry {

// Opens path with flags (plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC) and mode for
// O_CREAT. Returns "" with *fd open and *st its status, or why the file cannot be used,
// in words for a trace; *error is then the errno of the failed call, or 0 when the file
// is there but is not a regular file.
std::string OpenRegularFile(const std::string& path, int flags, mode_t mode, UniqueFd* fd,
                            struct stat* st, int* error);

// "a FIFO, not a regular file" and the like.
std::string NotRegularText(mode_t mode);

}  // namespace nubrix::registry
