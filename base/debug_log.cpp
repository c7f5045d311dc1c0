/*
 * Turns trace lines into time-stamped UTF-16LE records and appends them to one log file.
 * OpenDebugLog creates the file and installs WriteDebugLogLine as the line callback; from then on
 * each line is stamped, encoded and handed to CActivityLog::Write. One mutex guards the file, its
 * path and the batch, in which one thread's records can collect before they are written.
 * CloseDebugLog undoes this in the opposite order, after the queued lines are out.
 */
#include "base/debug_log.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/debug_print.h"
#include "base/trace_limits.h"
#include "base/trace_queue.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"
#include "platform/win32/time.h"

CActivityLog g_debugLogFile;

namespace {

// Not owned: the moment must outlive the CDebugLogRecordTime that points here. Being per thread,
// it needs no lock.
thread_local const nubrix::win32::LocalTimeMoment* t_recordMoment = nullptr;

// The trace writer's batch of records: 64 records of the longest kind.
constexpr std::size_t kBatchBufferBytes = 64 * nubrix::trace::kMaxRecordUnits * 2;

// Started after the log file object exists, so the writer's drain at exit runs before
// the file object is destroyed.
[[maybe_unused]] const bool g_traceWriterStarted = (nubrix::trace::StartTraceWriter(), true);

}  // namespace

// Keeps the outer scope's moment, so that nested scopes restore it in turn.
CDebugLogRecordTime::CDebugLogRecordTime(const nubrix::win32::LocalTimeMoment* moment)
    : m_previous(t_recordMoment) {
    t_recordMoment = moment;
}

CDebugLogRecordTime::~CDebugLogRecordTime() {
    t_recordMoment = m_previous;
}

int CActivityLog::Create(const char* folder, const char* name) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Another running program may write this minute's file: it is never cut, this
    // program takes a name of its own with a number added.
    constexpr int kMaxNumber = 99;
    std::unique_lock lock(m_mutex);
    DWORD error = ERROR_SUCCESS;
    int number = 1;
    for (; number <= kMaxNumber; ++number) {
        char path[4096];
        // A path longer than the buffer is not cut to another name: it fails to open.
        if (number == 1) {
            snprintf(path, sizeof(path), "%s/%s_%02d-%02d-%02d_%02d-%02d.txt", folder, name,
                     now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
        } else {
            snprintf(path, sizeof(path), "%s/%s_%02d-%02d-%02d_%02d-%02d_%d.txt", folder, name,
                     now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, number);
        }
        // After a failure m_path still holds the last name tried, which the error trace reports.
        m_path = path;
        error = m_file.CreateAlways(m_path);
        // A sharing violation alone moves on to the next number; success or another error, such as
        // a missing folder, ends the search. If all 99 names are taken, the violation is still in
        // error and is returned as the failure.
        if (error != ERROR_SHARING_VIOLATION) {
            break;
        }
    }
    if (error != ERROR_SUCCESS) {
        const std::string failed = m_path;
        lock.unlock();  // the trace may reach this log's own writer
        DebugPrint("ERROR:  Unable to create Activity Log file: %s (0x%x)", failed.c_str(), error);
        return HRESULT_FROM_WIN32(error);
    }
    static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
    m_file.Write(kByteOrderMark, sizeof(kByteOrderMark));
    return number == 1 ? S_OK : S_FALSE;
}

int CActivityLog::Write(const void* bytes, int byteCount) {
    std::lock_guard lock(m_mutex);
    if (!m_file.IsOpen() || byteCount <= 0) {
        return 0;
    }
    const auto count = static_cast<std::size_t>(byteCount);
    // Both tests run under the mutex, so a thread that does not own the batch never appends to it
    // and falls through to the direct write below.
    const bool ownBatch = m_bBatching && pthread_equal(m_batchOwner, pthread_self()) != 0;
    if (ownBatch && count <= kBatchBufferBytes) {
        int result = 0;
        // With records of 300 two-byte units the buffer takes 64 * 600 = 38400 bytes. A record
        // that would pass the end first pushes out what is collected, then starts the buffer anew;
        // an error of that flush is returned although this record was kept.
        if (m_batchBytes + count > kBatchBufferBytes) {
            result = FlushBatchLocked();
        }
        std::memcpy(m_batch.get() + m_batchBytes, bytes, count);
        m_batchBytes += count;
        return result;
    }
    // The collected records are older, so they go out before this one. If both writes fail, the
    // error of this record's own write is returned.
    const int flushed = FlushBatchLocked();
    const DWORD error = m_file.Write(bytes, count);
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : flushed;
}

void CActivityLog::BeginBatch() {
    std::lock_guard lock(m_mutex);
    // Allocated by the first batch and kept for later ones.
    if (!m_batch) {
        m_batch = std::make_unique<unsigned char[]>(kBatchBufferBytes);
    }
    m_batchOwner = pthread_self();
    m_bBatching = true;
}

int CActivityLog::EndBatch() {
    std::lock_guard lock(m_mutex);
    // Batches are not counted: the first EndBatch ends batching, however many BeginBatch calls
    // came before.
    m_bBatching = false;
    return FlushBatchLocked();
}

// The caller holds m_mutex, which is not recursive, so it must not be locked here again.
int CActivityLog::FlushBatchLocked() {
    if (m_batchBytes == 0) {
        return 0;
    }
    const DWORD error = m_file.IsOpen() ? m_file.Write(m_batch.get(), m_batchBytes) : ERROR_SUCCESS;
    // Emptied even after a failed write: those records are dropped and not written twice.
    m_batchBytes = 0;
    return error == ERROR_SUCCESS ? 0 : HRESULT_FROM_WIN32(error);
}

int CActivityLog::Close() {
    std::lock_guard lock(m_mutex);
    // Must come before the file closes; with no file open the flush discards the batch.
    FlushBatchLocked();
    m_file.Close();
    return 0;
}

std::string CActivityLog::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

int OpenDebugLog(const char* folder) {
    const int result = g_debugLogFile.Create(folder, "Debug_Log");
    // S_FALSE is 1 and passes this test too: a file under a numbered name is a working log. The
    // callback is installed before the notice below, so the notice itself lands in the new file.
    if (result >= 0) {
        SetDebugLogCallback(&WriteDebugLogLine);
    }
    if (result == S_FALSE) {
        DebugPrint(
            "***NOTICE*** Another running program writes this minute's Debug_Log file; "
            "this program writes %s",
            g_debugLogFile.Path().c_str());
    }
    return result;
}

int CloseDebugLog() {
    // Runs while the callback is still installed and the file open, so that the queued lines still
    // reach the log.
    nubrix::trace::FlushTraceQueue();
    SetDebugLogCallback(nullptr);
    g_debugLogFile.Close();
    return 0;
}

int WriteDebugLogLine(const char* line) {
    SYSTEMTIME now{};
    if (t_recordMoment != nullptr) {
        nubrix::win32::LocalTimeOf(*t_recordMoment, &now);
    } else {
        GetLocalTime(&now);
    }
    char record[nubrix::trace::kLineBytes + 64];
    int length =
        snprintf(record, sizeof(record), "%02d/%02d/%02d %02d:%02d:%02d.%03d - %s\r\n", now.wMonth,
                 now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, line);
    if (length < 0) {
        return 0;
    }
    // snprintf returns the length the whole text would have had, which may exceed the buffer; the
    // view below must not reach past the bytes really stored.
    length = std::min<int>(length, sizeof(record) - 1);
    // The record buffer holds 300 characters: a longer record loses its end.
    char units[nubrix::trace::kMaxRecordUnits * 2];
    const std::size_t bytes = nubrix::text::EncodeUtf16Le(
        std::string_view(record, static_cast<std::size_t>(length)), units, sizeof(units));
    return g_debugLogFile.Write(units, static_cast<int>(bytes));
}
