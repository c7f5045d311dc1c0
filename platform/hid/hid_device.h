// One opened HID node, closed by its owner's destructor. Reports are written without
// blocking: a write that cannot start within the time limit is abandoned before any
// of it is queued, so nothing is left in flight when the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/types.h"

namespace nubrix::hid {

// What a report write ends with, as the Windows wait for an overlapped write reports it.
inline constexpr DWORD kReportWritten = 0;           // WAIT_OBJECT_0
inline constexpr DWORD kReportTimedOut = 0x102;      // WAIT_TIMEOUT
inline constexpr DWORD kReportFailed = 0xFFFFFFFFu;  // WAIT_FAILED

class CHidDevice {
public:
    CHidDevice() = default;
    ~CHidDevice() { Close(); }
    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    // Read and write access; false when the node cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The whole report, first byte the report number. Waits at most timeoutMs for the
    // device to take it.
    DWORD WriteReport(const std::uint8_t* report, std::size_t size, int timeoutMs);

private:
    int m_fd = -1;
};

}  // namespace nubrix::hid
