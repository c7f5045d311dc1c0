// CRegKey: opening, creating and deleting keys. The value operations are in
// reg_key_values.cpp.
#include "platform/registry/reg_key.h"

#include <utility>

#include "platform/registry/key_access.h"
#include "platform/registry/registry_file.h"

namespace {
using namespace nubrix::registry;

// Either right makes an open test the folder first: KEY_WRITE (0x20006) holds both bits, KEY_READ
// (0x20019) neither.
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Opens (or creates) subkey below the key at parentPath; *opened is the full path.
DWORD OpenKeyPath(HKEY root, const std::string& parentPath, const std::string& subkey, DWORD access,
                  bool create, std::string* opened) {
    const RegistryRoot* known = KnownRoot(root);
    if (known == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    KeyPath parent;
    KeyPath below;
    if (!SplitKeyPath(parentPath, &parent) || !SplitKeyPath(subkey, &below)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Each split limits only its own part, so the sum needs a test too: 300 names below a parent
    // of 300 are refused.
    if (parent.size() + below.size() > kMaxKeyDepth) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyPath full = parent;
    full.insert(full.end(), below.begin(), below.end());
    CRegistryFile& file = RegistryFileOf(*known);
    // Only a denied folder stops the open here; with any other result the read below decides.
    if ((access & kWriteRights) != 0 && file.CheckFolderWritable() == ERROR_ACCESS_DENIED) {
        return ERROR_ACCESS_DENIED;
    }
    // A parent deleted since it was opened stays deleted: nothing opens or appears below it.
    auto parentGone = [&](const RegTreeKey& tree) {
        // An empty parent path means the root itself, which cannot have been deleted.
        return !parent.empty() && FindKey(tree, parent) == nullptr;
    };
    bool exists = false;
    DWORD error = file.Read([&](const RegTreeKey& tree) -> DWORD {
        if (parentGone(tree)) {
            return ERROR_KEY_DELETED;
        }
        exists = FindKey(tree, full) != nullptr;
        return ERROR_SUCCESS;
    });
    // Creating a key that already exists ends as a plain open and never calls Modify.
    if (error == ERROR_SUCCESS && !exists) {
        if (!create) {
            return ERROR_FILE_NOT_FOUND;
        }
        error = file.Modify([&](RegTreeKey& tree, bool* changed) -> DWORD {
            // Read and Modify are separate steps, and the parent may be deleted between them, so
            // it is tested again within the change.
            if (parentGone(tree)) {
                return ERROR_KEY_DELETED;
            }
            MakeKey(tree, full, changed);
            return ERROR_SUCCESS;
        });
    }
    if (error == ERROR_SUCCESS) {
        *opened = JoinKeyPath(full);
    }
    return error;
}

DWORD DeleteBelow(HKEY root, const std::string& path, DWORD access, const char* subkey,
                  bool withSubkeys) {
    KeyPath names;
    // An empty subkey is refused, so a key cannot delete itself this way. The test comes before
    // the root is looked at, so a bad name gives ERROR_INVALID_PARAMETER even on a closed key.
    if (subkey == nullptr || !SplitKeyPath(subkey, &names) || names.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    // Must be a copy, as pop_back destroys the original. For "a\b\c" this leaves last "c" and
    // names a, b: the removal is done from the parent.
    const std::string last = names.back();
    names.pop_back();
    // Deleting depends on the store being writable, not on the rights of this key.
    return ChangeOpenKey(root, path, access, 0, [&](RegTreeKey& key, bool* changed) -> DWORD {
        RegTreeKey* parent = FindKey(key, names);
        const RegTreeKey* target = parent != nullptr ? parent->Subkey(last) : nullptr;
        if (target == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        // Only DeleteSubKey reaches this refusal; RecurseDeleteKey passes true and takes the whole
        // branch. *changed is still untouched here.
        if (!withSubkeys && target->HasSubkeys()) {
            return ERROR_ACCESS_DENIED;
        }
        parent->RemoveSubkey(last);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

// Exchanging every field leaves other closed, with a null root and an empty path, rather than in
// the unspecified state of a moved-from string.
CRegKey::CRegKey(CRegKey&& other) noexcept
    : m_root(std::exchange(other.m_root, nullptr)),
      m_path(std::exchange(other.m_path, {})),
      m_access(std::exchange(other.m_access, 0)) {}

CRegKey& CRegKey::operator=(CRegKey&& other) noexcept {
    // Without this test a self-move would close the key and then take over its own emptied fields.
    if (this != &other) {
        Close();
        m_root = std::exchange(other.m_root, nullptr);
        m_path = std::exchange(other.m_path, {});
        m_access = std::exchange(other.m_access, 0);
    }
    return *this;
}

LONG CRegKey::Open(HKEY parent, const std::string& subkey, DWORD access) {
    return OpenOrCreate(parent, subkey, access, false);
}

LONG CRegKey::Create(HKEY parent, const std::string& subkey, DWORD access) {
    return OpenOrCreate(parent, subkey, access, true);
}

LONG CRegKey::Open(const CRegKey& parent, const std::string& subkey, DWORD access) {
    // The parent only has to be open; the rights it was opened with are not consulted, and the new
    // key gets the access asked for here.
    if (!parent.IsOpen()) {
        return ERROR_INVALID_HANDLE;
    }
    return OpenBelow(parent.m_root, parent.m_path, subkey, access, false);
}

LONG CRegKey::Create(const CRegKey& parent, const std::string& subkey, DWORD access) {
    if (!parent.IsOpen()) {
        return ERROR_INVALID_HANDLE;
    }
    return OpenBelow(parent.m_root, parent.m_path, subkey, access, true);
}

LONG CRegKey::OpenOrCreate(HKEY root, const std::string& path, DWORD access, bool create) {
    // The whole path goes in as the subkey of an empty parent, so a missing key gives
    // ERROR_FILE_NOT_FOUND and not ERROR_KEY_DELETED.
    return OpenBelow(root, {}, path, access, create);
}

LONG CRegKey::OpenBelow(HKEY root, const std::string& parentPath, const std::string& subkey,
                        DWORD access, bool create) {
    // The result goes to a local first because parentPath may refer to this object's own m_path,
    // as when a key is reopened on its own subkey. Close may clear that path only after
    // OpenKeyPath is done with it.
    std::string opened;
    const DWORD error = OpenKeyPath(root, parentPath, subkey, access, create, &opened);
    if (error == ERROR_SUCCESS) {
        // As with the Win32 handle, a failed open leaves the key this object held open.
        Close();
        m_root = root;
        m_path = std::move(opened);
        m_access = access;
    }
    return static_cast<LONG>(error);
}

LONG CRegKey::Close() {
    // Closing only resets the fields and touches no file, so it may be repeated and is harmless on
    // a key that was never opened.
    m_root = nullptr;
    m_path.clear();
    m_access = 0;
    return ERROR_SUCCESS;
}

LONG CRegKey::DeleteSubKey(const char* subkey) {
    return static_cast<LONG>(DeleteBelow(m_root, m_path, m_access, subkey, false));
}

LONG CRegKey::RecurseDeleteKey(const char* subkey) {
    return static_cast<LONG>(DeleteBelow(m_root, m_path, m_access, subkey, true));
}
