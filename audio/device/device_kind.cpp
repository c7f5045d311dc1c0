/*
 * Sorts device texts into kinds by case-sensitive text tests, and turns driver names into listed
 * names and back. AudioDeviceKindOf and AsioDeviceNameOf share IsAsioDevice, so a name gets the
 * suffix just when the classification would miss it. No state is kept between calls.
 */
#include "audio/device/device_kind.h"

#include "platform/asio/asio_drivers.h"

namespace {

constexpr std::string_view kAsioMark = "ASIO";
constexpr std::string_view kAsioSuffix = " (ASIO)";
constexpr std::string_view kDirectSoundPrefix = "DirectSound: ";

}  // namespace

AudioDeviceKind AudioDeviceKindOf(std::string_view text) {
    // Tested before the ASIO mark, so a text that holds both "(None)" and "ASIO" counts as no
    // device.
    if (text.find(kNoDeviceText) != std::string_view::npos) {
        return AudioDeviceKind::kNone;
    }
    if (IsTelephoneDevice(text)) {
        return AudioDeviceKind::kTelephone;
    }
    if (IsAsioDevice(text)) {
        return AudioDeviceKind::kAsio;
    }
    return AudioDeviceKind::kEndpoint;
}

bool IsTelephoneDevice(std::string_view text) {
    return text == kTelephoneDeviceText;
}

bool IsAsioDevice(std::string_view text) {
    return text.find(kAsioMark) != std::string_view::npos;
}

std::string AsioDeviceNameOf(std::string_view driver) {
    std::string name(driver);
    if (!IsAsioDevice(driver)) {
        name += kAsioSuffix;
    }
    return name;
}

// "Foo (ASIO)" gives "Foo"; "Foo ASIO" lacks the bracketed suffix and comes back whole.
std::string AsioDriverNameOf(std::string_view text) {
    std::string name(text);
    const std::size_t at = name.find(kAsioSuffix);
    if (at != std::string::npos) {
        name.erase(at, kAsioSuffix.size());
    }
    return name;
}

bool StripDirectSoundPrefix(std::string* name) {
    const std::size_t at = name->find(kDirectSoundPrefix);
    if (at == std::string::npos) {
        return false;
    }
    name->erase(at, kDirectSoundPrefix.size());
    return true;
}

std::vector<std::string> GetAsioDriverNames(const CAsioDrivers& drivers) {
    // Zero-filled, so an entry the call leaves unwritten reads as an empty name.
    char storage[kMaxAsioDrivers][CAsioDrivers::kNameSize] = {};
    char* names[kMaxAsioDrivers];
    for (int i = 0; i < kMaxAsioDrivers; ++i) {
        names[i] = storage[i];
    }
    const ASIOLong fetched = drivers.getDriverNames(names, kMaxAsioDrivers);
    std::vector<std::string> result;
    // Bounded by the array as well as by the count; a negative count gives an empty list.
    for (ASIOLong i = 0; i < fetched && i < kMaxAsioDrivers; ++i) {
        result.emplace_back(storage[i]);
    }
    return result;
}
