// CAsioHost: the reference-counted operations, the ring bindings and the driver steps.
// All of it runs on the user-interface thread.
#include "audio/device/asio_host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "audio/device/asio_host_callbacks.h"
#include "base/debug_print.h"
#include "platform/asio/asio.h"
#include "platform/asio/asio_drivers.h"
#include "platform/win32/text.h"

// Takes one shared ASIO driver through load, start, stop and exit, and decides which ring serves
// each channel. Two counts gate the driver steps: the first load runs InitDriver and the first
// start runs StartAsio, while the stop and unload that bring a count to 0 undo them. InitDriver,
// StartAsio and ExitDriver record progress in flags, and later steps go by those flags, because
// LoadDriver and StartDriver return 0 even when the driver refuses. Ring slots and channel records
// share one index, so the index a binding call returns is the one ClearRingBuffer takes.
CAsioHost Asio;

namespace {

constexpr ASIOLong kHostAsioVersion = 2;
// A driver that reports a rate above this, or no valid rate, is asked by QueryDriverInfo to switch
// to the fallback.
constexpr ASIOSampleRate kHighestRate = 96000;
constexpr ASIOSampleRate kFallbackRate = 44100;

// A driver's rate in whole Hz; anything that is no rate at all is 0.
std::uint32_t WholeHz(ASIOSampleRate rate) {
    // Negated so that NaN, for which the comparison is false, lands here with zero and negative
    // rates.
    if (!(rate > 0)) {
        return 0;
    }
    // The cast drops the fraction (44100.9 gives 44100). Larger values saturate, since casting
    // them out of range would be undefined.
    return rate < 4294967295.0 ? static_cast<std::uint32_t>(rate) : 4294967295u;
}

int RateForTrace(ASIOSampleRate rate) {
    const std::uint32_t hz = WholeHz(rate);
    return hz < 2147483647u ? static_cast<int>(hz) : 2147483647;
}

}  // namespace

CAsioHost::CAsioHost() {
    // The slots have no initialiser of their own, and the buffer switch takes any non-null value
    // for a ring to use.
    for (auto& slot : m_pRingBuffers) {
        slot.store(nullptr);
    }
}

bool CAsioHost::CreateDriverList() {
    return CreateAsioDriverList();
}

int CAsioHost::LoadDriver(const char* driverName) {
    // A later load shares the driver already loaded and ignores driverName. The count rises even
    // when InitDriver fails, so each load still needs its own unload.
    if (m_nLoadCount == 0) {
        InitDriver(driverName);
    }
    ++m_nLoadCount;
    return 0;
}

int CAsioHost::UnloadDriver() {
    --m_nLoadCount;
    if (m_nLoadCount == 0) {
        // With starts outstanding the driver stays loaded although the load count is 0; the next
        // LoadDriver goes through InitDriver, which removes it first.
        if (m_nStartCount != 0) {
            DebugPrint("Attempt to unload ASIO driver while driver still running!");
            return 0;
        }
        ExitDriver();
    }
    return 0;
}

int CAsioHost::StartDriver() {
    if (m_nStartCount == 0) {
        StartAsio();
    }
    // Counted even when the driver did not start, so that CheckResetRequest knows to start it
    // after a reload.
    ++m_nStartCount;
    return 0;
}

int CAsioHost::StopDriver() {
    --m_nStartCount;
    if (m_nStartCount == 0) {
        StopAsio();
    }
    return 0;
}

int CAsioHost::SetStreamingRingBuffer(const char* connector, CRingBuffer* ring) {
    return SetRingBuffer(connector, ring, true);
}

int CAsioHost::SetPlaybackRingBuffer(const char* connector, CRingBuffer* ring) {
    return SetRingBuffer(connector, ring, false);
}

int CAsioHost::SetRingBuffer(const char* connector, CRingBuffer* ring, bool input) {
    // Inputs come first: with 2 inputs and 4 outputs, an input is sought in 0 to 1 and an output
    // in 2 to 5. With no driver ready both ranges are empty and the result is -1.
    const int first = input ? 0 : m_nInputBuffers;
    const int end = input ? m_nInputBuffers : BufferCount();
    for (int index = first; index < end; ++index) {
        if (std::strcmp(m_channelInfos[index].name, connector) == 0) {
            m_pRingBuffers[index].store(ring);
            // Only clearing waits. Swapping in another ring returns at once, so a switch under way
            // may still be using the ring that was replaced.
            if (ring == nullptr) {
                WaitUntilNoBufferSwitch();
            }
            return index;
        }
    }
    DebugPrint(input ? "Unable to find match for Input Connector: '%s'"
                     : "Unable to find match for Output Connector: '%s'",
               connector);
    return -1;
}

// The slot is cleared before the wait: a switch that starts later finds it empty, and
// one that read the old ring has finished when the wait ends.
int CAsioHost::ClearRingBuffer(int index) {
    if (index < 0 || index >= kRingSlots) {
        return 0;
    }
    m_pRingBuffers[index].store(nullptr);
    WaitUntilNoBufferSwitch();
    return 0;
}

int CAsioHost::GetDriverInputNames(const char* names[], int* count) {
    return GetDriverNames(names, count, true);
}

int CAsioHost::GetDriverOutputNames(const char* names[], int* count) {
    return GetDriverNames(names, count, false);
}

int CAsioHost::GetDriverNames(const char* names[], int* count, bool input) const {
    const int first = input ? 0 : m_nInputBuffers;
    const int available = input ? m_nInputBuffers : m_nOutputBuffers;
    if (*count > available) {
        *count = available;
    }
    for (int i = 0; i < *count; ++i) {
        // The pointers lead into the host's own channel records, so the text changes when a driver
        // is loaded again; copy it to keep it.
        names[i] = m_channelInfos[first + i].name;
    }
    return 0;
}

int CAsioHost::GetSampleRate(std::uint32_t* rate) {
    ASIOSampleRate driverRate = 0;
    *rate = ASIOGetSampleRate(&driverRate) == ASE_OK ? WholeHz(driverRate) : 0;
    return 0;
}

int CAsioHost::CheckResetRequest() {
    // Taken at once, so that a request the reloaded driver makes is kept for next time.
    if (!m_bResetRequest.exchange(false)) {
        return 0;
    }
    const std::string name = m_szDriverName;
    DebugPrint("ASIO Reset requested received ... re-loading driver '%s'", name.c_str());
    // The request has already been taken, so one that arrives without a loaded driver is dropped.
    if (!m_bDriverLoaded) {
        return 0;
    }
    WaitUntilNoBufferSwitch();
    StopAsio();
    ExitDriver();
    InitDriver(name.c_str());
    // StopAsio has cleared m_bStarted, so the start count tells whether the driver should run
    // again. Neither the counts nor the ring slots are touched by the reload.
    if (m_nStartCount > 0) {
        StartAsio();
    }
    return 0;
}

// Spins until the mark is seen down. A new switch may begin right afterwards, so a caller that
// wants a ring released must clear its slot before calling.
void CAsioHost::WaitUntilNoBufferSwitch() const {
    while (m_bBufferSwitchRunning.load()) {
        std::this_thread::yield();
    }
}

int CAsioHost::InitDriver(const char* name) {
    std::string kept;
    nubrix::text::CopyCut(name, kDriverNameUnits, &kept);
    if (m_bDriverLoaded) {
        // Left loaded by an unload while it ran: it goes before another takes its place.
        StopAsio();
        ExitDriver();
    }
    // Reset before anything can fail: each early return below then leaves a host without channels
    // that StartAsio will not start.
    m_bDriverLoaded = m_bDriverInitialised = m_bDriverInfoValid = false;
    m_bBuffersCreated = m_bStarted = false;
    m_nInputBuffers = m_nOutputBuffers = 0;

    if (!loadAsioDriver(kept.c_str())) {
        return 0;
    }
    // The name is kept for CheckResetRequest; the buffer has 50 × 3 + 1 = 151 bytes.
    std::snprintf(m_szDriverName, sizeof(m_szDriverName), "%s", kept.c_str());
    // Set before ASIOInit, so that ExitDriver removes the driver even if initialising it fails.
    // ASIOExit depends on the separate flag set further down.
    m_bDriverLoaded = true;

    m_driverInfo = {};
    m_driverInfo.asioVersion = kHostAsioVersion;
    if (ASIOInit(&m_driverInfo) != ASE_OK) {
        return 0;
    }
    // Terminated here because both texts are traced with %s.
    m_driverInfo.name[sizeof(m_driverInfo.name) - 1] = '\0';
    m_driverInfo.errorMessage[sizeof(m_driverInfo.errorMessage) - 1] = '\0';
    m_bDriverInitialised = true;
    DebugPrint("Asio Version: %d, Driver Version: %d, Name: %s, Error Message: %s",
               m_driverInfo.asioVersion, m_driverInfo.driverVersion, m_driverInfo.name,
               m_driverInfo.errorMessage);

    if (QueryDriverInfo() != 0) {
        return 0;
    }
    m_bDriverInfoValid = true;
    // The callbacks must be filled in first, as CreateAsioBuffers hands the driver their address.
    InstallAsioCallbacks(this, &m_callbacks);
    CreateAsioBuffers();
    return 0;
}

int CAsioHost::QueryDriverInfo() {
    if (ASIOGetChannels(&m_nInputChannels, &m_nOutputChannels) != ASE_OK) {
        return -1;
    }
    DebugPrint("ASIOGetChannels (inputs: %d, outputs: %d)", m_nInputChannels, m_nOutputChannels);
    if (ASIOGetBufferSize(&m_nMinSize, &m_nMaxSize, &m_nPreferredSize, &m_nGranularity) != ASE_OK) {
        return -2;
    }
    DebugPrint("ASIOGetBufferSize (min: %d, max: %d, preferred: %d, granularity: %d)", m_nMinSize,
               m_nMaxSize, m_nPreferredSize, m_nGranularity);
    if (ASIOGetSampleRate(&m_sampleRate) != ASE_OK) {
        return -3;
    }
    DebugPrint("ASIOGetSampleRate (sampleRate: %d)", RateForTrace(m_sampleRate));
    // A driver at 48000 is left alone; one at 192000 is asked for 44100. The rate is then read
    // back, so m_sampleRate holds what the driver reports and not what was requested. The negation
    // also catches NaN.
    if (!(m_sampleRate > 0 && m_sampleRate <= kHighestRate)) {
        if (ASIOSetSampleRate(kFallbackRate) != ASE_OK) {
            return -5;
        }
        if (ASIOGetSampleRate(&m_sampleRate) != ASE_OK) {
            return -6;
        }
        DebugPrint("ASIOGetSampleRate (sampleRate: %d)", RateForTrace(m_sampleRate));
    }
    // The answer is kept so that the buffer switch makes this call only for drivers that accept
    // it.
    m_bPostOutput = ASIOOutputReady() == ASE_OK;
    DebugPrint("ASIOOutputReady(); - %s", m_bPostOutput ? "Supported" : "Not supported");
    return 0;
}

int CAsioHost::StartAsio() {
    if (m_bDriverInfoValid && ASIOStart() == ASE_OK) {
        m_bStarted = true;
    }
    return 0;
}

int CAsioHost::StopAsio() {
    if (m_bStarted) {
        ASIOStop();
        m_bStarted = false;
        // Waiting after ASIOStop lets a switch still in progress finish before ExitDriver disposes
        // of the buffers it works in.
        WaitUntilNoBufferSwitch();
    }
    return 0;
}

int CAsioHost::ExitDriver() {
    if (!m_bDriverLoaded) {
        return 0;
    }
    // Undoes only the steps that InitDriver completed, in reverse order: buffers, then the driver
    // session, then the driver itself.
    if (m_bDriverInitialised) {
        if (m_bBuffersCreated) {
            DebugPrint("Calling ASIODisposeBuffers() ...");
            ASIODisposeBuffers();
        }
        DebugPrint("Calling ASIOExit() ...");
        ASIOExit();
    }
    DebugPrint("Calling removeCurrentDriver() ...");
    if (CAsioDrivers* drivers = GetAsioDriverList()) {
        drivers->removeCurrentDriver();
    }
    UninstallAsioCallbacks(this);
    m_bDriverLoaded = m_bDriverInitialised = m_bDriverInfoValid = false;
    m_bBuffersCreated = m_bStarted = false;
    // With both counts at 0, name lookups find no channel and a switch has nothing to loop over.
    m_nInputBuffers = m_nOutputBuffers = 0;
    return 0;
}
