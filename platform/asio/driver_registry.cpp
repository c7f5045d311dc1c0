#include "platform/asio/driver_registry.h"

#include "platform/registry/key_access.h"
#include "platform/registry/reg_key.h"

namespace nubrix::asio {
namespace {

constexpr const char* kAsioKey = "SOFTWARE\\ASIO";
constexpr const char* kPathValue = "Path";

// CRegKey has no subkey enumeration, so the names come from the store's own view of
// the open key.
std::vector<std::string> SubkeyNames(const CRegKey& key) {
    std::vector<std::string> names;
    registry::ReadOpenKey(key.Root(), key.Path(), KEY_READ, KEY_ENUMERATE_SUB_KEYS,
                          [&](const registry::RegTreeKey& node) -> DWORD {
                              for (const auto& [folded, subkey] : node.AllSubkeys()) {
                                  names.push_back(subkey->Name());
                              }
                              return ERROR_SUCCESS;
                          });
    return names;
}

std::string ReadPath(const CRegKey& driverKey) {
    std::string path;
    ULONG chars = 1024;
    LONG error = driverKey.QueryStringValue(kPathValue, &path, &chars);
    if (error == ERROR_MORE_DATA) {
        error = driverKey.QueryStringValue(kPathValue, &path, &chars);
    }
    return error == ERROR_SUCCESS ? path : std::string();
}

}  // namespace

std::vector<DriverEntry> ReadInstalledDrivers() {
    std::vector<DriverEntry> drivers;
    CRegKey asioKey;
    if (asioKey.Open(HKEY_LOCAL_MACHINE, kAsioKey, KEY_READ) != ERROR_SUCCESS) {
        return drivers;
    }
    for (const std::string& name : SubkeyNames(asioKey)) {
        CRegKey driverKey;
        if (driverKey.Open(asioKey, name, KEY_READ) == ERROR_SUCCESS) {
            drivers.push_back({name, ReadPath(driverKey)});
        }
    }
    return drivers;
}

bool QueryDriverDword(const std::string& driverName, const char* valueName,
                      std::uint32_t* value) {
    CRegKey driverKey;
    if (driverKey.Open(HKEY_LOCAL_MACHINE, std::string(kAsioKey) + "\\" + driverName,
                       KEY_READ) != ERROR_SUCCESS) {
        return false;
    }
    DWORD stored = 0;
    if (driverKey.QueryDWORDValue(valueName, stored) != ERROR_SUCCESS) {
        return false;
    }
    *value = stored;
    return true;
}

}  // namespace nubrix::asio
