// The output device by name: an active render endpoint, else an ASIO driver.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "audio/audio_rx_filter.h"
#include "audio/device/asio_host.h"
#include "audio/device/device_enumeration.h"
#include "platform/asio/asio_drivers.h"

namespace {

// Drivers beyond this many are not compared with the wanted name.
constexpr int kAsioNamesFetched = 10;

}  // namespace

// Tries the endpoints by exact name first and the ASIO drivers only when none matches. True covers
// both cases, so the caller must look at isAsio before using index. isAsio is written only on an
// ASIO match and index only once the endpoint scan has completed, so both need a start value from
// the caller.
bool CAudioRxFilter::SelectDevice(IMMDeviceCollection* renderEndpoints, const char* name,
                                  UINT* index, BYTE* isAsio) {
    const char* wanted = name != nullptr ? name : "";
    UINT count = 0;
    const HRESULT hr = renderEndpoints->GetCount(&count);
    if (FAILED(hr)) {
        DebugPrint(
            "CAudioRxFilter::SelectDevice: GetCount: Unable to get device collection length: %x",
            static_cast<unsigned>(hr));
        return false;
    }
    DebugPrint("CAudioRxFilter::SelectDevice: GetCount: device: '%s', collection count: %d", wanted,
               static_cast<int>(count));
    UINT i = 0;
    bool found = false;
    for (; i < count; ++i) {
        const std::optional<std::string> deviceName = GetDeviceName(*renderEndpoints, i);
        if (!deviceName) {
            DebugPrint("CAudioRxFilter::SelectDevice: GetDeviceName: Name not found");
            // One endpoint whose name cannot be read ends the whole search, ASIO drivers included.
            return false;
        }
        DebugPrint("CAudioRxFilter::SelectDevice: GetDeviceName: index: %d, Name: '%s'",
                   static_cast<int>(i), deviceName->c_str());
        if (*deviceName == wanted) {
            found = true;
            break;
        }
    }
    DebugPrint("CAudioRxFilter::SelectDevice: GetDeviceName: idx: %d, count: %d",
               static_cast<int>(i), static_cast<int>(count));
    *index = i;
    if (found) {
        return true;
    }

    // The list has to be created before it is fetched; a null list counts as no drivers.
    Asio.CreateDriverList();
    const CAsioDrivers* drivers = GetAsioDriverList();
    const int driverCount = drivers != nullptr ? drivers->asioGetNumDev() : 0;
    DebugPrint("CAudioRxFilter::SelectDevice: asioGetNumDev: count: %d", driverCount);
    if (driverCount > 0) {
        char storage[kAsioNamesFetched][CAsioDrivers::kNameSize] = {};
        char* names[kAsioNamesFetched];
        for (int n = 0; n < kAsioNamesFetched; ++n) {
            names[n] = storage[n];
        }
        const int fetched = drivers->getDriverNames(names, kAsioNamesFetched);
        // Bounded by the array as well as by the returned count, so a larger count cannot run past
        // storage.
        for (int n = 0; n < fetched && n < kAsioNamesFetched; ++n) {
            // Forces an end on a name that fills its whole slot, since strlen and strstr below
            // depend on one.
            storage[n][CAsioDrivers::kNameSize - 1] = '\0';
            DebugPrint("CAudioRxFilter::SelectDevice: ASIO DeviceName: '%s'", storage[n]);
            // Listed as the driver's name, with " (ASIO)" added when the name lacks it.
            const std::size_t length = std::strlen(storage[n]);
            const bool listedAsIs = std::strstr(storage[n], "ASIO") != nullptr;
            // The wanted name must begin with the driver's name and continue with exactly the
            // expected ending. A driver "Foo" matches "Foo (ASIO)" but not "Foo", while "Foo ASIO"
            // matches only "Foo ASIO".
            const bool matches = std::strncmp(wanted, storage[n], length) == 0 &&
                                 std::strcmp(wanted + std::min(length, std::strlen(wanted)),
                                             listedAsIs ? "" : " (ASIO)") == 0;
            if (matches) {
                *isAsio = 1;
                return true;
            }
        }
    }
    DebugPrint("CAudioRxFilter::SelectDevice: Device Not Found: Name: '%s'", wanted);
    return false;
}
