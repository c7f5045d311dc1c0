// Processor times of the whole machine (GetSystemTimes, from /proc/stat) and of this
// process (GetProcessTimes, from getrusage), as counts of 100 ns.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/types.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Summed over all processors. As on Windows, kernel time includes idle time; time
// spent waiting for I/O counts as idle.
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user);

// The pseudo handle of this process; the only one GetProcessTimes accepts.
HANDLE GetCurrentProcess();

// Kernel and user time of all threads of the process. Creation and exit time are not
// kept here and come back as 0.
BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                     FILETIME* user);
