// Adds a driver to the list under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO, as an installer
// does: only when the driver has no key yet, so that a user's own entry stays.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace nubrix::asio {

enum class ERegistration { Written, AlreadyPresent, Failed };

struct RegistrationResult {
    ERegistration outcome = ERegistration::Failed;
    LONG error = 0;    // the registry's error when Failed
    std::string path;  // the absolute path written, or the one already stored
};

// The key <driverName> with REG_SZ Path = libraryPath made absolute; an existing key is
// left exactly as it is, with or without a Path.
RegistrationResult RegisterDriverIfAbsent(const std::string& driverName,
                                          const std::string& libraryPath);

}  // namespace nubrix::asio
