/*
 * Supplies wall time and millisecond ticks from the system clocks, or from values set by a test.
 * The driven wall time is eight separate atomics, kept consistent by a sequence number: odd while
 * a writer is busy, even otherwise. CaptureLocalTime copies them and retries if the number moved,
 * and LocalTimeOf later turns the captured moment into fields. The driven tick count needs just a
 * value and a flag.
 */
#include "platform/win32/time.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

std::atomic<bool> g_tickDriven{false};
std::atomic<DWORD> g_drivenTicks{0};

// The driven time under a sequence lock: a trace taken on an audio thread reads it
// without a lock. Writers take the mutex among themselves.
std::mutex g_localTimeMutex;
std::atomic<unsigned> g_localTimeSequence{0};
std::atomic<bool> g_localTimeDriven{false};
std::atomic<WORD> g_drivenLocalTime[8];

void StoreDrivenLocalTime(const SYSTEMTIME* time) {
    std::lock_guard lock(g_localTimeMutex);
    const unsigned sequence = g_localTimeSequence.load(std::memory_order_relaxed);
    // Goes odd before any field changes, for example from 4 to 5, and to 6 once all are written.
    g_localTimeSequence.store(sequence + 1, std::memory_order_relaxed);
    if (time != nullptr) {
        const WORD fields[8] = {time->wYear, time->wMonth,  time->wDayOfWeek, time->wDay,
                                time->wHour, time->wMinute, time->wSecond,    time->wMilliseconds};
        for (int i = 0; i < 8; ++i) {
            // Release here pairs with the reader's acquire: whoever sees a new field also sees the
            // odd sequence, so its closing check fails and it retries.
            g_drivenLocalTime[i].store(fields[i], std::memory_order_release);
        }
    }
    g_localTimeDriven.store(time != nullptr, std::memory_order_release);
    g_localTimeSequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
    nubrix::win32::LocalTimeMoment moment;
    nubrix::win32::CaptureLocalTime(&moment);
    nubrix::win32::LocalTimeOf(moment, time);
}

DWORD timeGetTime() {
    if (g_tickDriven.load(std::memory_order_acquire)) {
        return g_drivenTicks.load(std::memory_order_acquire);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, which is the wrap. Unsigned subtraction of two readings still gives
    // the right interval across it.
    return static_cast<DWORD>(ms);
}

DWORD GetTickCount() {
    return timeGetTime();
}

void Sleep(DWORD milliseconds) {
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into request, so the loop sleeps
    // only for the rest.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

namespace nubrix::win32 {

void DriveLocalTime(const SYSTEMTIME& time) {
    StoreDrivenLocalTime(&time);
}

void ReleaseLocalTime() {
    StoreDrivenLocalTime(nullptr);
}

void CaptureLocalTime(LocalTimeMoment* moment) {
    for (;;) {
        const unsigned before = g_localTimeSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) {
            continue;  // a test is in the middle of driving it
        }
        moment->driven = g_localTimeDriven.load(std::memory_order_acquire);
        if (moment->driven) {
            WORD fields[8];
            for (int i = 0; i < 8; ++i) {
                fields[i] = g_drivenLocalTime[i].load(std::memory_order_acquire);
            }
            moment->drivenTime = {fields[0], fields[1], fields[2], fields[3],
                                  fields[4], fields[5], fields[6], fields[7]};
        }
        // An unchanged number means no writer came between, so the copied flag and fields belong
        // together. The acquire loads above keep this load from moving ahead of them.
        if (g_localTimeSequence.load(std::memory_order_relaxed) == before) {
            break;
        }
    }
    // The system clock is read only once the flag is known to be consistent.
    if (!moment->driven) {
        clock_gettime(CLOCK_REALTIME, &moment->realtime);
    }
}

void LocalTimeOf(const LocalTimeMoment& moment, SYSTEMTIME* time) {
    if (moment.driven) {
        *time = moment.drivenTime;
        return;
    }
    tm local{};
    localtime_r(&moment.realtime.tv_sec, &local);
    // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and months
    // from 1.
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    // tm_sec may be 60 in a leap second; it is reported as 59.
    time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(moment.realtime.tv_nsec / 1000000);
}

void DriveTickCount(DWORD ticks) {
    // The value goes in before the flag, so a reader that finds the clock driven cannot pick up an
    // older value.
    g_drivenTicks.store(ticks, std::memory_order_release);
    g_tickDriven.store(true, std::memory_order_release);
}

void AdvanceTickCount(DWORD milliseconds) {
    // Does not switch driving on: while the clock is released this changes only the stored value,
    // which the next DriveTickCount replaces.
    g_drivenTicks.fetch_add(milliseconds, std::memory_order_acq_rel);
}

void ReleaseTickCount() {
    g_tickDriven.store(false, std::memory_order_release);
}

bool IsTickCountDriven() {
    return g_tickDriven.load(std::memory_order_acquire);
}

}  // namespace nubrix::win32
