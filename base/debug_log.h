// The Debug_Log file: UTF-16LE with a byte-order mark, one time-stamped record per
// trace line, in the executable's folder, opened with "/debug".
#pragma once

#include <mutex>
#include <string>

#include "platform/win32/file.h"
#include "platform/win32/types.h"

class CActivityLog {
public:
    // Creates (or replaces) "<folder>/<name>_YYYY-MM-DD_hh-mm.txt"; HRESULT.
    int Create(const char* folder, const char* name);
    // 0 when no file is open or the write succeeded, else HRESULT_FROM_WIN32.
    int Write(const void* bytes, int byteCount);
    int Close();
    std::string Path() const;

private:
    mutable std::mutex m_mutex;  // a record write never meets a close
    std::string m_path;
    CPlatformFile m_file;
};

extern CActivityLog g_debugLogFile;

// Opens the Debug_Log file in the folder and installs WriteDebugLogLine; HRESULT.
int OpenDebugLog(const char* folder);
int CloseDebugLog();
// One record "MM/DD/YYYY hh:mm:ss.mmm - <line>\r\n", cut to 300 characters.
int WriteDebugLogLine(const char* line);
