#include "platform/asio/driver_registry.h"

#include "platform/registry/reg_key.h"

namespace nubrix::asio {
namespace {

// Counts the index up from 0 until EnumKey fails; an error part-way thus ends the list like its
// normal end.
std::vector<std::string> SubkeyNames(const CRegKey& key) {
    std::vector<std::string> names;
    std::string name;
    for (DWORD index = 0; key.EnumKey(index, &name) == ERROR_SUCCESS; ++index) {
        names.push_back(name);
    }
    return names;
}

bool ReadString(const CRegKey& key, const char* name, std::string* value) {
    ULONG chars = 1024;
    LONG error = key.QueryStringValue(name, value, &chars);
    // The second call relies on the first having put the needed length into chars; there is only
    // one retry.
    if (error == ERROR_MORE_DATA) {
        error = key.QueryStringValue(name, value, &chars);
    }
    return error == ERROR_SUCCESS;
}

bool OpenDriverKey(const std::string& driverName, CRegKey* key) {
    return key->Open(HKEY_LOCAL_MACHINE, std::string(kDriversKey) + "\\" + driverName, KEY_READ) ==
           ERROR_SUCCESS;
}

}  // namespace

std::vector<DriverEntry> ReadInstalledDrivers() {
    std::vector<DriverEntry> drivers;
    CRegKey asioKey;
    if (asioKey.Open(HKEY_LOCAL_MACHINE, kDriversKey, KEY_READ) != ERROR_SUCCESS) {
        return drivers;
    }
    for (const std::string& name : SubkeyNames(asioKey)) {
        CRegKey driverKey;
        if (driverKey.Open(asioKey, name, KEY_READ) == ERROR_SUCCESS) {
            std::string path;
            ReadString(driverKey, kDriverPathValue, &path);
            drivers.push_back({name, path});
        }
    }
    return drivers;
}

bool QueryDriverDword(const std::string& driverName, const char* valueName, std::uint32_t* value) {
    CRegKey driverKey;
    DWORD stored = 0;
    // *value is written only on success, so a caller's preset default survives a failure.
    if (!OpenDriverKey(driverName, &driverKey) ||
        driverKey.QueryDWORDValue(valueName, stored) != ERROR_SUCCESS) {
        return false;
    }
    *value = stored;
    return true;
}

bool QueryDriverString(const std::string& driverName, const char* valueName, std::string* value) {
    CRegKey driverKey;
    return OpenDriverKey(driverName, &driverKey) && ReadString(driverKey, valueName, value);
}

}  // namespace nubrix::asio
