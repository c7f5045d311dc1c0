// A file opened for writing (CreateFile with GENERIC_WRITE), closed by its destructor.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/types.h"

class CPlatformFile {
public:
    CPlatformFile() = default;
    ~CPlatformFile();
    CPlatformFile(const CPlatformFile&) = delete;
    CPlatformFile& operator=(const CPlatformFile&) = delete;

    // CREATE_ALWAYS: creates the file or truncates an existing one; others may read
    // it while it is open. A file that another CPlatformFile (of any process) holds
    // open is left alone: ERROR_SHARING_VIOLATION. Returns a Win32 error number (0 on
    // success).
    DWORD CreateAlways(const std::string& path);

    // Writes all bytes in one call; returns a Win32 error number (0 on success).
    DWORD Write(const void* bytes, std::size_t count);

    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
