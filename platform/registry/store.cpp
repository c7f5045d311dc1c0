/*
 * Ties the root handles to entries of one constant table and works out the folder each root lives
 * in. An override held in g_override wins over the environment, which is read again on each lookup
 * without one. Changing the override also drops the cached registry files, so contents from the
 * old folders are not kept.
 */
#include "platform/registry/store.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/registry/registry_file.h"
#include "platform/registry/registry_root.h"

namespace {
constexpr RegistryRoot kRoots[nubrix::registry::kRootCount] = {
    {"HKEY_USERS", true, 0},
    {"HKEY_CURRENT_USER", false, 1},
    {"HKEY_LOCAL_MACHINE", true, 2},
};
}  // namespace

// A handle is the address of its table entry, so the order here must match kRoots.
const HKEY HKEY_USERS = &kRoots[0];
const HKEY HKEY_CURRENT_USER = &kRoots[1];
const HKEY HKEY_LOCAL_MACHINE = &kRoots[2];

namespace nubrix::registry {
namespace {

std::mutex g_locationMutex;
std::optional<StoreLocation> g_override;

// A variable set to the empty string counts as unset.
const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

StoreLocation LocationFromEnvironment() {
    StoreLocation location;
    const char* machine = NonEmptyEnv("NUBRIX_MACHINE_REGISTRY_DIR");
    location.machineFolder = machine != nullptr ? machine : "/var/lib/nubrix";
    if (const char* user = NonEmptyEnv("NUBRIX_USER_REGISTRY_DIR")) {
        location.userFolder = user;
    } else if (const char* config = NonEmptyEnv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        // The base directory specification ignores a relative XDG_CONFIG_HOME.
        location.userFolder = std::string(config) + "/nubrix";
    } else if (const char* home = NonEmptyEnv("HOME")) {
        location.userFolder = std::string(home) + "/.config/nubrix";
    }
    // When no branch above applies, userFolder stays empty.
    return location;
}

}  // namespace

const RegistryRoot* KnownRoot(HKEY root) {
    for (const RegistryRoot& known : kRoots) {
        // Compares addresses only and never reads through root, so a stray handle yields null.
        if (root == &known) {
            return &known;
        }
    }
    return nullptr;
}

StoreLocation CurrentStoreLocation() {
    std::lock_guard guard(g_locationMutex);
    return g_override ? *g_override : LocationFromEnvironment();
}

void SetStoreLocation(const StoreLocation& location) {
    {
        std::lock_guard guard(g_locationMutex);
        g_override = location;
    }
    // Runs after the guard's block has ended, so g_locationMutex is free while the files are
    // forgotten, and the new location is already in force.
    ForgetRegistryFiles();
}

void ResetStoreLocation() {
    {
        std::lock_guard guard(g_locationMutex);
        g_override.reset();
    }
    ForgetRegistryFiles();
}

std::string FolderOfRoot(HKEY root) {
    const RegistryRoot* known = KnownRoot(root);
    if (known == nullptr) {
        return {};
    }
    const StoreLocation location = CurrentStoreLocation();
    return known->inMachineFolder ? location.machineFolder : location.userFolder;
}

const char* RootName(HKEY root) {
    const RegistryRoot* known = KnownRoot(root);
    return known != nullptr ? known->name : "";
}

}  // namespace nubrix::registry
