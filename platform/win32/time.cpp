#include "platform/win32/time.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

std::atomic<bool> g_tickDriven{false};
std::atomic<DWORD> g_drivenTicks{0};

std::mutex g_localTimeMutex;
bool g_localTimeDriven = false;  // guarded by g_localTimeMutex
SYSTEMTIME g_drivenLocalTime{};  // guarded by g_localTimeMutex

}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
    {
        std::lock_guard lock(g_localTimeMutex);
        if (g_localTimeDriven) {
            *time = g_drivenLocalTime;
            return;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

DWORD timeGetTime() {
    if (g_tickDriven.load(std::memory_order_acquire)) {
        return g_drivenTicks.load(std::memory_order_acquire);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

DWORD GetTickCount() {
    return timeGetTime();
}

void Sleep(DWORD milliseconds) {
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

namespace nubrix::win32 {

void DriveLocalTime(const SYSTEMTIME& time) {
    std::lock_guard lock(g_localTimeMutex);
    g_drivenLocalTime = time;
    g_localTimeDriven = true;
}

void ReleaseLocalTime() {
    std::lock_guard lock(g_localTimeMutex);
    g_localTimeDriven = false;
}

void DriveTickCount(DWORD ticks) {
    g_drivenTicks.store(ticks, std::memory_order_release);
    g_tickDriven.store(true, std::memory_order_release);
}

void AdvanceTickCount(DWORD milliseconds) {
    g_drivenTicks.fetch_add(milliseconds, std::memory_order_acq_rel);
}

void ReleaseTickCount() {
    g_tickDriven.store(false, std::memory_order_release);
}

}  // namespace nubrix::win32
