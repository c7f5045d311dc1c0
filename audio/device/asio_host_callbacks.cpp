// Runs on the driver's thread.
#include "audio/device/asio_host_callbacks.h"

#include <atomic>

#include "audio/device/asio_host.h"
#include "platform/win32/thread.h"

namespace {

// Leads the driver's plain function callbacks to the host object. The ASIO callbacks carry no
// pointer of the host's own, so the installed host is kept in this one atomic pointer, which each
// callback loads once. While it is null, calls do nothing and return 0 or null where a result is
// due.
std::atomic<CAsioHost*> g_callbackHost{nullptr};

// A switch runs inside the driver's cycle (JACK's process callback): its traces are
// queued, never written there.
void BufferSwitch(ASIOLong index, ASIOBool directProcess) {
    nubrix::win32::CTimeCriticalScope critical;
    if (CAsioHost* host = g_callbackHost.load(std::memory_order_acquire)) {
        host->OnBufferSwitch(index, directProcess);
    }
}

void SampleRateDidChange(ASIOSampleRate rate) {
    if (CAsioHost* host = g_callbackHost.load(std::memory_order_acquire)) {
        host->OnSampleRateChanged(rate);
    }
}

ASIOLong AsioMessage(ASIOLong selector, ASIOLong value, void*, double*) {
    CAsioHost* host = g_callbackHost.load(std::memory_order_acquire);
    return host != nullptr ? host->OnAsioMessage(selector, value) : 0;
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, ASIOLong index, ASIOBool directProcess) {
    nubrix::win32::CTimeCriticalScope critical;
    CAsioHost* host = g_callbackHost.load(std::memory_order_acquire);
    return host != nullptr ? host->OnBufferSwitchTimeInfo(time, index, directProcess) : nullptr;
}

}  // namespace

void InstallAsioCallbacks(CAsioHost* host, ASIOCallbacks* callbacks) {
    callbacks->bufferSwitch = &BufferSwitch;
    callbacks->sampleRateDidChange = &SampleRateDidChange;
    callbacks->asioMessage = &AsioMessage;
    callbacks->bufferSwitchTimeInfo = &BufferSwitchTimeInfo;
    // Stored last, with release order: a callback that loads this pointer also sees what was
    // written before it.
    g_callbackHost.store(host, std::memory_order_release);
}

void UninstallAsioCallbacks(CAsioHost* host) {
    CAsioHost* expected = host;
    // Clears the pointer only if it still names this host, so another host installed since then
    // stays connected.
    g_callbackHost.compare_exchange_strong(expected, nullptr);
}
