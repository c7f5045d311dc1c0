// The Debug_Log file: UTF-16LE with a byte-order mark, one time-stamped record per
// trace line, in the executable's folder, opened with "/debug".
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/file.h"
#include "platform/win32/time.h"
#include "platform/win32/types.h"

class CActivityLog {
public:
    // Creates (or replaces) "<folder>/<name>_YYYY-MM-DD_hh-mm.txt"; HRESULT. When
    // another running program writes that file, "..._hh-mm_2.txt" (or the next free
    // number) instead, and S_FALSE.
    int Create(const char* folder, const char* name);
    // 0 when no file is open or the write succeeded, else HRESULT_FROM_WIN32.
    int Write(const void* bytes, int byteCount);
    int Close();
    std::string Path() const;

    // While this thread batches, its records collect in memory and reach the file in
    // one write at EndBatch (or when the batch buffer is full); another thread's write
    // first writes what is collected, so nothing changes order.
    void BeginBatch();
    int EndBatch();

private:
    int FlushBatchLocked();

    mutable std::mutex m_mutex;  // a record write never meets a close
    std::string m_path;
    CPlatformFile m_file;
    // The batch, under m_mutex like the file.
    pthread_t m_batchOwner{};
    bool m_bBatching = false;
    std::size_t m_batchBytes = 0;
    std::unique_ptr<unsigned char[]> m_batch;
};

extern CActivityLog g_debugLogFile;

// Opens the Debug_Log file in the folder and installs WriteDebugLogLine; HRESULT
// (S_FALSE, and the name traced, when the file is one of another name).
int OpenDebugLog(const char* folder);
// Writes the lines still queued by time-critical threads first.
int CloseDebugLog();
// One record "MM/DD/YYYY hh:mm:ss.mmm - <line>\r\n", cut to 300 characters, stamped
// with the time of the call or the moment of a CDebugLogRecordTime of this thread.
int WriteDebugLogLine(const char* line);

// While it lives, the Debug_Log records this thread writes go to the file together.
class CDebugLogBatch {
public:
    CDebugLogBatch() { g_debugLogFile.BeginBatch(); }
    ~CDebugLogBatch() { g_debugLogFile.EndBatch(); }
    CDebugLogBatch(const CDebugLogBatch&) = delete;
    CDebugLogBatch& operator=(const CDebugLogBatch&) = delete;
};

// While it lives, the records this thread writes carry the moment (null: the time of
// the write): a queued line keeps the time it was traced at.
class CDebugLogRecordTime {
public:
    explicit CDebugLogRecordTime(const nubrix::win32::LocalTimeMoment* moment);
    ~CDebugLogRecordTime();
    CDebugLogRecordTime(const CDebugLogRecordTime&) = delete;
    CDebugLogRecordTime& operator=(const CDebugLogRecordTime&) = delete;

private:
    const nubrix::win32::LocalTimeMoment* m_previous;
};
