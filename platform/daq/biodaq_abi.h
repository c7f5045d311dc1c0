// The digital I/O calls of the Advantech DAQ runtime (libbiodaq.so), as this program
// binds them. The runtime is a vendor library installed system-wide; the program
// finds every function below by name at run time and never links against it.
// A control is an opaque object of the runtime: created, bound to one device by its
// description, used for port transfers, and disposed.
#pragma once

#include <cstdint>

extern "C" {

// 0 is success; 0xE0000000 and above are failures; anything between is a warning.
using AdxErrorCode = std::uint32_t;

// Which device a control binds to, as the runtime reads it.
struct AdxDeviceInformation {
    std::int32_t deviceNumber;  // -1: find the device by its description
    std::int32_t accessMode;    // the runtime's access-mode number
    std::int32_t moduleIndex;
    char16_t description[64];  // UTF-16, terminated
};

struct AdxInstantDiCtrl;
struct AdxInstantDoCtrl;

AdxInstantDiCtrl* AdxInstantDiCtrlCreate();
AdxErrorCode AdxInstantDiCtrlSelectDevice(AdxInstantDiCtrl* control,
                                          const AdxDeviceInformation* device);
// Reads portCount 8-bit ports from startPort on into data.
AdxErrorCode AdxInstantDiCtrlReadPort(AdxInstantDiCtrl* control, std::int32_t startPort,
                                      std::int32_t portCount, std::uint8_t* data);
void AdxInstantDiCtrlDispose(AdxInstantDiCtrl* control);

AdxInstantDoCtrl* AdxInstantDoCtrlCreate();
AdxErrorCode AdxInstantDoCtrlSelectDevice(AdxInstantDoCtrl* control,
                                          const AdxDeviceInformation* device);
AdxErrorCode AdxInstantDoCtrlWritePort(AdxInstantDoCtrl* control, std::int32_t startPort,
                                       std::int32_t portCount, const std::uint8_t* data);
void AdxInstantDoCtrlDispose(AdxInstantDoCtrl* control);

using AdxInstantDiCtrlCreateFunction = decltype(&AdxInstantDiCtrlCreate);
using AdxInstantDiCtrlSelectDeviceFunction = decltype(&AdxInstantDiCtrlSelectDevice);
using AdxInstantDiCtrlReadPortFunction = decltype(&AdxInstantDiCtrlReadPort);
using AdxInstantDiCtrlDisposeFunction = decltype(&AdxInstantDiCtrlDispose);
using AdxInstantDoCtrlCreateFunction = decltype(&AdxInstantDoCtrlCreate);
using AdxInstantDoCtrlSelectDeviceFunction = decltype(&AdxInstantDoCtrlSelectDevice);
using AdxInstantDoCtrlWritePortFunction = decltype(&AdxInstantDoCtrlWritePort);
using AdxInstantDoCtrlDisposeFunction = decltype(&AdxInstantDoCtrlDispose);

}  // extern "C"

// Results at or above this value are failures.
constexpr AdxErrorCode kAdxErrorFirst = 0xE0000000u;
constexpr bool AdxFailed(AdxErrorCode result) {
    return result >= kAdxErrorFirst;
}
