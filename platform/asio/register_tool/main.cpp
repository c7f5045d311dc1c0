// nubrix-register-asio <driver name> <library path>
// Exit status 0 when the driver is listed afterwards (written now or already there).
#include <cstdio>
#include <string>

#include "platform/asio/driver_registration.h"
#include "platform/registry/store.h"

// Returns 2 for wrong usage and 1 when the registration failed. A driver name with spaces has to
// be quoted to arrive as one argument.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <driver name> <library path>\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const nubrix::asio::RegistrationResult result =
        nubrix::asio::RegisterDriverIfAbsent(name, argv[2]);
    // Fetched before the switch because success and failure messages both name the folder.
    const std::string where = nubrix::registry::CurrentStoreLocation().machineFolder;
    switch (result.outcome) {
        case nubrix::asio::ERegistration::Written:
            std::printf("ASIO driver '%s' registered: Path = %s (registry in %s)\n", name.c_str(),
                        result.path.c_str(), where.c_str());
            return 0;
        // The path printed is the one already stored, which may differ from the argument.
        case nubrix::asio::ERegistration::AlreadyPresent:
            std::printf("ASIO driver '%s' already registered (Path = %s), left unchanged\n",
                        name.c_str(), result.path.c_str());
            return 0;
        // Leaves the switch for the error message below, the only way to reach it.
        case nubrix::asio::ERegistration::Failed:
            break;
    }
    std::fprintf(stderr, "ASIO driver '%s' not registered: registry error %d in %s\n", name.c_str(),
                 static_cast<int>(result.error), where.c_str());
    return 1;
}
