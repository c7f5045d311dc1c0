// Loads the DAQ runtime once and keeps it for the run: the controls it hands out may
// live until the process ends, so the library is never unloaded.
#pragma once

#include <string>

#include "platform/daq/biodaq_abi.h"

namespace nubrix::daq {

// The runtime's entry points; each is null when the library lacks it.
struct BiodaqEntryPoints {
    AdxInstantDiCtrlCreateFunction diCreate;
    AdxInstantDiCtrlSelectDeviceFunction diSelectDevice;
    AdxInstantDiCtrlReadPortFunction diReadPort;
    AdxInstantDiCtrlDisposeFunction diDispose;
    AdxInstantDoCtrlCreateFunction doCreate;
    AdxInstantDoCtrlSelectDeviceFunction doSelectDevice;
    AdxInstantDoCtrlWritePortFunction doWritePort;
    AdxInstantDoCtrlDisposeFunction doDispose;
};

// The system-wide runtime's name, found through the dynamic linker's search path.
inline constexpr const char* kBiodaqLibraryName = "libbiodaq.so";

// The entry points of the runtime, loading it at the first call; false when the
// library cannot be loaded (the next call tries again).
bool LoadBiodaqRuntime(BiodaqEntryPoints* entries);

// For tests: later loads take the library at this absolute path instead of the
// system's runtime; an empty path restores the system's. A library loaded before
// stays loaded. A path that is not absolute loads nothing.
void SetBiodaqLibraryPath(const std::string& path);

}  // namespace nubrix::daq
