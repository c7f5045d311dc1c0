// The registry, as the program uses it through CRegKey: keys and subkeys under a
// root, typed values, open versus create. Backed by one text file per root in the
// registry export format ("Windows Registry Editor Version 5.00"); see store.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

// A predefined root key. Values are opaque; compare with the constants below.
using HKEY = const struct RegistryRoot*;
extern const HKEY HKEY_USERS;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;

// Every operation returns a Win32 error number: ERROR_SUCCESS (0) on success,
// ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_ACCESS_DENIED when the
// store cannot be written, ERROR_KEY_DELETED when an open key was deleted meanwhile,
// ERROR_REGISTRY_CORRUPT when the root's file is unreadable or damaged, or it or its
// lock file is a symbolic link or not a regular file (which is reported once through
// the platform trace and never overwritten). ERROR_LOCK_VIOLATION while another process
// holds the root's lock beyond a wait of a few seconds (reported once). A write that
// fails (a full disk, say) is reported with its reason. ERROR_INVALID_PARAMETER for a key name of
// more than 255 characters, a key more than 512 levels deep or a value name of more
// than 16,383 characters.
//
// Key paths use backslashes; names of keys and values match without regard to ASCII
// case. Text is UTF-8 in the program and UTF-16LE with a terminator in the store.
class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() { Close(); }
    CRegKey(CRegKey&& other) noexcept;
    CRegKey& operator=(CRegKey&& other) noexcept;
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Opens an existing key below parent (a root) for the access asked.
    LONG Open(HKEY parent, const std::string& subkey, DWORD access = KEY_READ | KEY_WRITE);
    // Opens the key, creating it and any missing parents.
    LONG Create(HKEY parent, const std::string& subkey, DWORD access = KEY_READ | KEY_WRITE);
    // Below this open key.
    LONG Open(const CRegKey& parent, const std::string& subkey,
              DWORD access = KEY_READ | KEY_WRITE);
    LONG Create(const CRegKey& parent, const std::string& subkey,
                DWORD access = KEY_READ | KEY_WRITE);
    LONG Close();
    bool IsOpen() const { return m_root != nullptr; }

    LONG QueryDWORDValue(const char* name, DWORD& value) const;
    LONG SetDWORDValue(const char* name, DWORD value);

    // REG_SZ or REG_EXPAND_SZ (unexpanded). *chars is the capacity in UTF-16 units,
    // terminator included; a text that does not fit gives ERROR_MORE_DATA with the
    // units needed in *chars. A stored text of odd byte length, without terminator or
    // with a lone surrogate gives ERROR_INVALID_DATA.
    LONG QueryStringValue(const char* name, std::string* value, ULONG* chars) const;
    LONG SetStringValue(const char* name, const std::string& value, DWORD type = REG_SZ);

    LONG QueryBinaryValue(const char* name, std::vector<std::uint8_t>* value) const;
    LONG SetBinaryValue(const char* name, const void* data, ULONG bytes);

    // Raw access: the type and bytes exactly as stored.
    LONG QueryValue(const char* name, DWORD* type, std::vector<std::uint8_t>* data) const;
    LONG SetValue(const char* name, DWORD type, const void* data, ULONG bytes);

    // The name of the index-th subkey (RegEnumKeyEx), in the store's order;
    // ERROR_NO_MORE_ITEMS past the last one.
    LONG EnumKey(DWORD index, std::string* name) const;

    LONG DeleteValue(const char* name);
    // Deletes a subkey that has no subkeys of its own (RegDeleteKeyEx).
    LONG DeleteSubKey(const char* subkey);
    // Deletes a subkey with everything below it.
    LONG RecurseDeleteKey(const char* subkey);

    HKEY Root() const { return m_root; }
    const std::string& Path() const { return m_path; }

private:
    LONG OpenOrCreate(HKEY root, const std::string& path, DWORD access, bool create);
    LONG OpenBelow(HKEY root, const std::string& parentPath, const std::string& subkey,
                   DWORD access, bool create);

    HKEY m_root = nullptr;
    std::string m_path;  // below the root, backslash separated, no leading backslash
    DWORD m_access = 0;
};
