// The predefined root keys behind the HKEY constants (inside this folder only).
#pragma once

#include "platform/registry/reg_key.h"

struct RegistryRoot {
    const char* name;      // "HKEY_USERS" and so on, also the file's name
    bool inMachineFolder;  // else the user's folder
    int index;             // 0 .. kRootCount - 1
};

namespace nubrix::registry {
constexpr int kRootCount = 3;
// The root behind a handle; null for anything that is not a predefined root.
const RegistryRoot* KnownRoot(HKEY root);
}  // namespace nubrix::registry
