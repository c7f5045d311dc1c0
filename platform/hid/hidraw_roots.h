// Where the HID devices are found: the hidraw class folder of sysfs, whose entries
// describe the devices, and the device folder holding their nodes. Tests point both
// at a tree of their own.
#pragma once

#include <string>

namespace nubrix::hid {

inline constexpr const char* kDefaultHidrawClassRoot = "/sys/class/hidraw";
inline constexpr const char* kDefaultHidrawDeviceRoot = "/dev";

void SetHidrawRoots(const std::string& classRoot, const std::string& deviceRoot);
void ResetHidrawRoots();
std::string HidrawClassRoot();
std::string HidrawDeviceRoot();

}  // namespace nubrix::hid
