// The step every CRegKey operation on an open key shares: find the key in its root's
// tree, check the access it was opened with, and read or change it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/registry/reg_key.h"
#include "platform/registry/reg_tree.h"

namespace nubrix::registry {

// A value name as the Win32 functions take it: null is the unnamed value.
inline std::string_view ValueNameOf(const char* name) {
    return name != nullptr ? std::string_view(name) : std::string_view();
}

// ERROR_INVALID_HANDLE for a key that is not open, ERROR_ACCESS_DENIED when access lacks
// a right of needed, ERROR_KEY_DELETED when the key is gone; otherwise fn's result.
// A change to a key that is gone stores nothing, so a deleted key is never re-created.
DWORD ReadOpenKey(HKEY root, const std::string& path, DWORD access, DWORD needed,
                  const std::function<DWORD(const RegTreeKey& key)>& fn);
DWORD ChangeOpenKey(HKEY root, const std::string& path, DWORD access, DWORD needed,
                    const std::function<DWORD(RegTreeKey& key, bool* changed)>& fn);

}  // namespace nubrix::registry
