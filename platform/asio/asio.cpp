/*
 * Forwards the host's calls through the table that asio_drivers publishes, so a driver has to be
 * loaded first. Arguments and error codes pass through unchanged, and the table is looked up
 * afresh on each call, so nothing is remembered here between calls. Only ASIOInit adds something
 * of its own: two query functions that let the driver read its settings by name.
 */
#include "platform/asio/asio.h"

#include <cstring>
#include <string>

#include "platform/asio/asio_driver_abi.h"
#include "platform/asio/asio_drivers.h"
#include "platform/asio/driver_registry.h"

namespace {

// The context is the driver name that ASIOInit puts into the settings, and it selects the registry
// key to read. The bool becomes 1 or 0 for the driver's plain C interface.
int QueryDwordSetting(void* context, const char* name, std::uint32_t* value) {
    const auto* driverName = static_cast<const std::string*>(context);
    return nubrix::asio::QueryDriverDword(*driverName, name, value) ? 1 : 0;
}

int QueryStringSetting(void* context, const char* name, char* buffer, std::uint32_t size) {
    const auto* driverName = static_cast<const std::string*>(context);
    std::string value;
    // A value that does not fit is refused, not cut, and the buffer stays untouched. With size 32,
    // 31 characters are copied with their terminator, while 32 characters answer 0.
    if (!nubrix::asio::QueryDriverString(*driverName, name, &value) || value.size() >= size) {
        return 0;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

// Runs call on the loaded driver's table, or answers ASE_NotPresent.
template <typename Call>
ASIOError OnDriver(Call call) {
    // One load serves both the test and the call. Nothing here keeps the library open, so the
    // driver must not be removed while a call is running.
    const NubrixAsioDriverTable* driver = CurrentAsioDriver();
    return driver != nullptr ? call(*driver) : ASE_NotPresent;
}

}  // namespace

ASIOError ASIOInit(ASIODriverInfo* info) {
    return OnDriver([&](const NubrixAsioDriverTable& d) {
        // The settings point at this local copy of the name, so both live exactly as long as the
        // init call. The name is control-thread data, which ties ASIOInit to that thread.
        std::string name = CurrentAsioDriverName();
        NubrixAsioDriverSettings settings{&name, &QueryDwordSetting, &QueryStringSetting};
        info->sysRef = &settings;
        const ASIOError error = d.init(info);
        // Cleared whether init succeeded or failed, since the settings vanish on return and the
        // caller's info outlives them.
        info->sysRef = nullptr;
        return error;
    });
}

// The table stays current after this; closing the library is left to removeCurrentDriver.
ASIOError ASIOExit() {
    return OnDriver([](const NubrixAsioDriverTable& d) { return d.exit(); });
}

ASIOError ASIOStart() {
    return OnDriver([](const NubrixAsioDriverTable& d) { return d.start(); });
}

ASIOError ASIOStop() {
    return OnDriver([](const NubrixAsioDriverTable& d) { return d.stop(); });
}

// Without a driver the outputs are not written, so the result has to be checked before they are
// read. The same holds for the other calls that answer through pointers.
ASIOError ASIOGetChannels(ASIOLong* inputs, ASIOLong* outputs) {
    return OnDriver([&](const NubrixAsioDriverTable& d) { return d.getChannels(inputs, outputs); });
}

ASIOError ASIOGetLatencies(ASIOLong* input, ASIOLong* output) {
    return OnDriver([&](const NubrixAsioDriverTable& d) { return d.getLatencies(input, output); });
}

ASIOError ASIOGetBufferSize(ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred,
                            ASIOLong* granularity) {
    return OnDriver([&](const NubrixAsioDriverTable& d) {
        return d.getBufferSize(minimum, maximum, preferred, granularity);
    });
}

ASIOError ASIOCanSampleRate(ASIOSampleRate rate) {
    return OnDriver([&](const NubrixAsioDriverTable& d) { return d.canSampleRate(rate); });
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
    return OnDriver([&](const NubrixAsioDriverTable& d) { return d.getSampleRate(rate); });
}

ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
    return OnDriver([&](const NubrixAsioDriverTable& d) { return d.setSampleRate(rate); });
}

// Usable inside a buffer switch as far as this layer goes: finding the driver is one atomic load
// and takes no lock.
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* systemTime) {
    return OnDriver(
        [&](const NubrixAsioDriverTable& d) { return d.getSamplePosition(position, systemTime); });
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
    return OnDriver([&](const NubrixAsioDriverTable& d) { return d.getChannelInfo(info); });
}

// The callbacks pointer goes to the driver as it is, with no copy made here, so the caller's
// structure must last until ASIODisposeBuffers.
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, ASIOLong count, ASIOLong bufferSize,
                            const ASIOCallbacks* callbacks) {
    return OnDriver([&](const NubrixAsioDriverTable& d) {
        return d.createBuffers(infos, count, bufferSize, callbacks);
    });
}

ASIOError ASIODisposeBuffers() {
    return OnDriver([](const NubrixAsioDriverTable& d) { return d.disposeBuffers(); });
}

// ASE_NotPresent has two sources here: no driver is loaded, or the driver does not want this call.
ASIOError ASIOOutputReady() {
    return OnDriver([](const NubrixAsioDriverTable& d) { return d.outputReady(); });
}
