/*
 * Runs a callback on one key of a root's tree after the root and the access rights have been
 * checked. Both entry points take the same path: Check, then splitting the path, then a lookup
 * inside the file's Read or Modify. The key is looked up by path on every call, so callers hold no
 * pointer into the tree between operations.
 */
#include "platform/registry/key_access.h"

#include "platform/registry/registry_file.h"

namespace nubrix::registry {
namespace {

DWORD Check(HKEY root, DWORD access, DWORD needed, const RegistryRoot** known) {
    *known = KnownRoot(root);
    if (*known == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // Every needed bit must be present: KEY_READ (0x20019) lacks KEY_SET_VALUE (0x2) and is
    // denied, while a needed of 0 passes with any access.
    return (access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

DWORD ReadOpenKey(HKEY root, const std::string& path, DWORD access, DWORD needed,
                  const std::function<DWORD(const RegTreeKey& key)>& fn) {
    const RegistryRoot* known = nullptr;
    if (const DWORD error = Check(root, access, needed, &known)) {
        return error;
    }
    KeyPath names;
    SplitKeyPath(path, &names);
    return RegistryFileOf(*known).Read([&](const RegTreeKey& tree) -> DWORD {
        const RegTreeKey* key = FindKey(tree, names);
        return key != nullptr ? fn(*key) : ERROR_KEY_DELETED;
    });
}

DWORD ChangeOpenKey(HKEY root, const std::string& path, DWORD access, DWORD needed,
                    const std::function<DWORD(RegTreeKey& key, bool* changed)>& fn) {
    const RegistryRoot* known = nullptr;
    if (const DWORD error = Check(root, access, needed, &known)) {
        return error;
    }
    KeyPath names;
    SplitKeyPath(path, &names);
    return RegistryFileOf(*known).Modify([&](RegTreeKey& tree, bool* changed) -> DWORD {
        // The lookup never creates a key, and *changed is left to fn, so a missing key reports no
        // change.
        RegTreeKey* key = FindKey(tree, names);
        return key != nullptr ? fn(*key, changed) : ERROR_KEY_DELETED;
    });
}

}  // namespace nubrix::registry
