/*
 * Translates errno values into Win32 numbers and keeps one last-error value per thread. The two
 * are separate: translating does not store anything, so a caller who wants GetLastError to report
 * the result must pass it to SetLastError.
 */
#include "platform/win32/errors.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_PATH_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        // On Linux the same value as EAGAIN, which a non-blocking flock gives when another holder
        // has the lock.
        case EWOULDBLOCK:
            return ERROR_LOCK_VIOLATION;
        case EIO:
            return ERROR_WRITE_FAULT;
        // Unlisted values look the same as EINVAL to the caller.
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}
