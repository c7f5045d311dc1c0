#include "platform/win32/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/errors.h"

CPlatformFile::~CPlatformFile() {
    Close();
}

DWORD CPlatformFile::CreateAlways(const std::string& path) {
    Close();
    // Not truncated yet: the file may be another writer's.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Win32ErrorFromErrno(errno);
    }
    // The lock stands for the share mode that lets others only read: it lasts as long
    // as this descriptor is open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(error);
    }
    if (ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        return Win32ErrorFromErrno(error);
    }
    m_fd = fd;
    return ERROR_SUCCESS;
}

DWORD CPlatformFile::Write(const void* bytes, std::size_t count) {
    if (m_fd < 0) {
        return ERROR_INVALID_HANDLE;
    }
    const char* data = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(m_fd, data, count);
        if (written < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return Win32ErrorFromErrno(errno);
        }
        // write may take fewer bytes than asked; the loop goes on with the rest.
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return ERROR_SUCCESS;
}

void CPlatformFile::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}
