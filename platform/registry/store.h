// Where the registry lives on disk.
//
// HKEY_USERS and HKEY_LOCAL_MACHINE live in the machine folder, HKEY_CURRENT_USER in
// the user folder, each as "<ROOT NAME>.reg" with a lock file beside it. The folders
// come from NUBRIX_MACHINE_REGISTRY_DIR (default /var/lib/nubrix) and
// NUBRIX_USER_REGISTRY_DIR (default $XDG_CONFIG_HOME/nubrix, else ~/.config/nubrix).
// Every change rewrites the root's file atomically (temporary file of a random name,
// fsync, rename, fsync of the folder) while holding an exclusive lock on the lock file;
// readers take a shared lock. Neither waits for the lock longer than a few seconds.
// Files are created with mode 0600.
#pragma once

#include <string>

#include "platform/registry/reg_key.h"

namespace nubrix::registry {

struct StoreLocation {
    std::string machineFolder;
    std::string userFolder;
};

// The folders in use (from the environment unless overridden).
StoreLocation CurrentStoreLocation();

// Overrides the folders for this process and forgets everything cached; tests use it.
void SetStoreLocation(const StoreLocation& location);
// Back to the environment's folders.
void ResetStoreLocation();

// The folder that holds the given root's file.
std::string FolderOfRoot(HKEY root);
// The root's display name, "HKEY_USERS" and so on.
const char* RootName(HKEY root);

}  // namespace nubrix::registry
