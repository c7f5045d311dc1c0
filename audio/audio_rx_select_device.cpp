// The output device by name: an active render endpoint, else an ASIO driver.
#include <optional>
#include <string>

#include "audio/audio_rx_filter.h"
#include "audio/device/asio_host.h"
#include "audio/device/device_enumeration.h"
#include "audio/device/device_kind.h"
#include "platform/asio/asio_drivers.h"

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

    Asio.CreateDriverList();
    const CAsioDrivers* drivers = GetAsioDriverList();
    const int driverCount = drivers != nullptr ? drivers->asioGetNumDev() : 0;
    DebugPrint("CAudioRxFilter::SelectDevice: asioGetNumDev: count: %d", driverCount);
    if (driverCount > 0) {
        for (const std::string& driver : GetAsioDriverNames(*drivers)) {
            DebugPrint("CAudioRxFilter::SelectDevice: ASIO DeviceName: '%s'", driver.c_str());
            if (AsioDeviceNameOf(driver) == wanted) {
                *isAsio = 1;
                return true;
            }
        }
    }
    DebugPrint("CAudioRxFilter::SelectDevice: Device Not Found: Name: '%s'", wanted);
    return false;
}
