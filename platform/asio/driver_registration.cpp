#include "platform/asio/driver_registration.h"

#include <filesystem>
#include <system_error>

#include "platform/asio/driver_registry.h"
#include "platform/registry/reg_key.h"

namespace nubrix::asio {
namespace {

// Works on the text alone, apart from the current directory: in /opt, "lib/../a.so" becomes
// "/opt/a.so". On an error the path comes back as given.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

RegistrationResult RegisterDriverIfAbsent(const std::string& driverName,
                                          const std::string& libraryPath) {
    RegistrationResult result;
    if (driverName.empty() || driverName.find('\\') != std::string::npos || libraryPath.empty()) {
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    const std::string keyPath = std::string(kDriversKey) + "\\" + driverName;
    CRegKey key;
    LONG error = key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ);
    if (error == ERROR_SUCCESS) {
        result.outcome = ERegistration::AlreadyPresent;
        QueryDriverString(driverName, kDriverPathValue, &result.path);
        return result;
    }
    if (error != ERROR_FILE_NOT_FOUND) {
        result.error = error;
        return result;
    }
    result.path = AbsolutePath(libraryPath);
    error = key.Create(HKEY_LOCAL_MACHINE, keyPath);
    if (error == ERROR_SUCCESS) {
        error = key.SetStringValue(kDriverPathValue, result.path);
    }
    result.error = error;
    result.outcome = error == ERROR_SUCCESS ? ERegistration::Written : ERegistration::Failed;
    return result;
}

}  // namespace nubrix::asio
