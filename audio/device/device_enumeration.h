// Friendly names of the active audio endpoints. The calling thread has called
// CoInitializeEx.
#pragma once

#include <optional>
#include <string>

#include "audio/device/filter_list.h"
#include "platform/coreaudio/mmdevice.h"

// dataFlow 0: render endpoints, 1: capture endpoints; their names are appended to
// list in enumeration order. A name that cannot be read ends the walk, keeping the
// names before it.
HRESULT EnumFiltersToList(int dataFlow, CFilterList& list);

// The friendly name of the endpoint at index; nothing (traced) when it cannot be read
// or takes 128 characters or more.
std::optional<std::string> GetDeviceName(IMMDeviceCollection& collection, unsigned index);
