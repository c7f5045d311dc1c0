/*
 * Lists the friendly names of the active audio endpoints for one direction of data flow.
 * EnumFiltersToList walks the endpoint collection by index, and GetDeviceName goes from each
 * device through its property store to the name. Failures are traced, then reported as the failed
 * HRESULT by the first and as an empty optional by the second. The interfaces are held in
 * unique_ptr, so early returns give them up too.
 */
#include "audio/device/device_enumeration.h"

#include <memory>
#include <new>
#include <string_view>

#include "base/debug_print.h"
#include "platform/coreaudio/com.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"

namespace {

// The name buffer holds 128 characters, its terminator included.
constexpr std::size_t kNameBufferChars = 128;

}  // namespace

HRESULT EnumFiltersToList(int dataFlow, CFilterList& list) {
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator);
    if (FAILED(hr)) {
        DebugPrint("EnumFiltersToList: CoCreateInstance: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    std::unique_ptr<IMMDeviceCollection> collection;
    // Endpoints that are disabled or unplugged are left out by the state mask.
    hr = enumerator->EnumAudioEndpoints(static_cast<EDataFlow>(dataFlow), DEVICE_STATE_ACTIVE,
                                        &collection);
    if (FAILED(hr)) {
        DebugPrint(
            "EnumFiltersToList: EnumAudioEndpoints: Unable to retrieve device collection: %x",
            static_cast<unsigned>(hr));
        return hr;
    }
    UINT count = 0;
    hr = collection->GetCount(&count);
    if (FAILED(hr)) {
        DebugPrint("EnumFiltersToList: GetCount: Unable to get device collection length: %x",
                   static_cast<unsigned>(hr));
        return hr;
    }
    for (UINT i = 0; i < count; ++i) {
        const std::optional<std::string> name = GetDeviceName(*collection, i);
        // The first endpoint without a usable name ends the walk. Names already added stay in the
        // list, and the result is still the success of GetCount.
        if (!name) {
            DebugPrint("EnumFiltersToList: GetDeviceName: Name not found");
            break;
        }
        DebugPrint("EnumFiltersToList: GetDeviceName: Name: '%s'", name->c_str());
        list.Add(name->c_str());
    }
    return hr;
}

std::optional<std::string> GetDeviceName(IMMDeviceCollection& collection, unsigned index) {
    const int number = static_cast<int>(index);
    std::unique_ptr<IMMDevice> device;
    HRESULT hr = collection.Item(index, &device);
    if (FAILED(hr)) {
        DebugPrint("GetDeviceName: Unable to get device %d: %x", number, static_cast<unsigned>(hr));
        return std::nullopt;
    }
    std::string id;
    // The id serves only as a check: a device that cannot give one yields no name.
    hr = device->GetId(&id);
    if (FAILED(hr)) {
        DebugPrint("GetDeviceName: Unable to get device %d id: %x", number,
                   static_cast<unsigned>(hr));
        return std::nullopt;
    }
    std::unique_ptr<IPropertyStore> store;
    hr = device->OpenPropertyStore(STGM_READ, &store);
    // The open store is all that is needed from here on, and hr already holds the outcome tested
    // next.
    device.reset();
    if (FAILED(hr)) {
        DebugPrint("GetDeviceName: Unable to open device %d property store: %x", number,
                   static_cast<unsigned>(hr));
        return std::nullopt;
    }
    PROPVARIANT value;
    // Starts the value off as empty, a defined state for GetValue to fill.
    PropVariantInit(&value);
    hr = store->GetValue(PKEY_Device_FriendlyName, &value);
    store.reset();
    if (FAILED(hr)) {
        DebugPrint("GetDeviceName: Unable to retrieve friendly name for device %d : %x", number,
                   static_cast<unsigned>(hr));
        return std::nullopt;
    }
    // This is a view into value, not a copy, so value must not be cleared while name is in use. A
    // property that is not a string gives "Unknown".
    const std::string_view name =
        value.vt == VT_LPWSTR ? std::string_view(value.pwszVal) : std::string_view("Unknown");
    // Counted in UTF-16 units with room for a terminator: 127 units pass, 128 are refused.
    if (nubrix::text::Utf16Length(name) >= kNameBufferChars) {
        DebugPrint("GetDeviceName: Unable to format friendly name for device %d : %x", number,
                   static_cast<unsigned>(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)));
        return std::nullopt;
    }
    std::optional<std::string> copy;
    // Caught here so that running out of memory becomes an empty result and value is still cleared
    // below.
    try {
        copy.emplace(name);
    } catch (const std::bad_alloc&) {
        DebugPrint("GetDeviceName: Unable to allocate buffer for return");
    }
    PropVariantClear(&value);
    return copy;
}
