// The installed ASIO drivers as the registry lists them: one key per driver below
// HKEY_LOCAL_MACHINE\SOFTWARE\ASIO, named as the driver is shown, whose REG_SZ value
// Path names the driver's library. The driver's other values are its own settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nubrix::asio {

// The key below HKEY_LOCAL_MACHINE that lists the drivers, and the value of a driver's
// key that names its library.
inline constexpr const char* kDriversKey = "SOFTWARE\\ASIO";
inline constexpr const char* kDriverPathValue = "Path";

struct DriverEntry {
    std::string name;
    std::string path;  // as stored; empty when the key has no readable Path
};

// In the store's order of key names; empty when the key is missing.
std::vector<DriverEntry> ReadInstalledDrivers();

// A DWORD value under the driver's key; false when there is none.
bool QueryDriverDword(const std::string& driverName, const char* valueName, std::uint32_t* value);
// A REG_SZ value under the driver's key; false when there is none.
bool QueryDriverString(const std::string& driverName, const char* valueName, std::string* value);

}  // namespace nubrix::asio
