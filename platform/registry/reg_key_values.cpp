// CRegKey: reading and writing values.
#include <cstring>

#include "platform/registry/key_access.h"
#include "platform/registry/reg_key.h"
#include "platform/win32/text.h"

namespace {
using namespace nubrix::registry;

// Changes only the type: the tree callbacks report DWORD codes while the methods return LONG, so
// callers still compare against the usual ERROR_ constants.
LONG Result(DWORD error) {
    return static_cast<LONG>(error);
}

}  // namespace

// The value is copied out inside the callback because the pointer from key.Value() refers into the
// tree, where a later change can free it. On failure neither output is touched.
LONG CRegKey::QueryValue(const char* name, DWORD* type, std::vector<std::uint8_t>* data) const {
    if (type == nullptr || data == nullptr) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    return Result(
        ReadOpenKey(m_root, m_path, m_access, KEY_QUERY_VALUE, [&](const RegTreeKey& key) -> DWORD {
            const RegValue* value = key.Value(ValueNameOf(name));
            if (value == nullptr) {
                return ERROR_FILE_NOT_FOUND;
            }
            *type = value->type;
            *data = value->data;
            return ERROR_SUCCESS;
        }));
}

// Callers count index up from 0 until ERROR_NO_MORE_ITEMS. The index is a position in the current
// name order, not a handle: with A, B and C, index 1 is B, but once A is deleted it is C. Each
// call walks from the start, so listing n subkeys takes about n*n/2 steps.
LONG CRegKey::EnumKey(DWORD index, std::string* name) const {
    if (name == nullptr) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    return Result(ReadOpenKey(m_root, m_path, m_access, KEY_ENUMERATE_SUB_KEYS,
                              [&](const RegTreeKey& key) -> DWORD {
                                  DWORD position = 0;
                                  for (const auto& [folded, subkey] : key.AllSubkeys()) {
                                      if (position++ == index) {
                                          *name = subkey->Name();
                                          return ERROR_SUCCESS;
                                      }
                                  }
                                  return ERROR_NO_MORE_ITEMS;
                              }));
}

LONG CRegKey::SetValue(const char* name, DWORD type, const void* data, ULONG bytes) {
    const std::string_view valueName = ValueNameOf(name);
    // Null data is accepted with a size of 0 and stores an empty value.
    if ((data == nullptr && bytes != 0) || !IsStorableValueName(valueName)) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::uint8_t> stored(bytes);
    // memcpy must not be given a null pointer, even for 0 bytes.
    if (bytes != 0) {
        std::memcpy(stored.data(), data, bytes);
    }
    // The callback moves stored away, so it must run at most once; a second run would store an
    // empty value.
    return Result(ChangeOpenKey(m_root, m_path, m_access, KEY_SET_VALUE,
                                [&](RegTreeKey& key, bool* changed) -> DWORD {
                                    *changed = key.SetValue(valueName, type, std::move(stored));
                                    return ERROR_SUCCESS;
                                }));
}

LONG CRegKey::DeleteValue(const char* name) {
    return Result(ChangeOpenKey(m_root, m_path, m_access, KEY_SET_VALUE,
                                [&](RegTreeKey& key, bool* changed) -> DWORD {
                                    *changed = key.RemoveValue(ValueNameOf(name));
                                    // A missing value is an error, so nothing is rewritten for it.
                                    return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
                                }));
}

LONG CRegKey::QueryDWORDValue(const char* name, DWORD& value) const {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (const LONG error = QueryValue(name, &type, &data)) {
        return error;
    }
    // The type alone is not enough, since SetValue stores REG_DWORD with whatever size it is
    // given.
    if (type != REG_DWORD || data.size() != 4) {
        return Result(ERROR_INVALID_DATA);
    }
    // Little-endian: 78 56 34 12 gives 0x12345678. Each byte is widened to DWORD first, because
    // 0x80 << 24 on a plain int would reach the sign bit.
    value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
            (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
    return Result(ERROR_SUCCESS);
}

LONG CRegKey::SetDWORDValue(const char* name, DWORD value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return SetValue(name, REG_DWORD, bytes, sizeof(bytes));
}

// On entry *chars is the caller's capacity in UTF-16 units, terminator included; on success or
// ERROR_MORE_DATA it becomes the stored size. "AB" is stored as 6 bytes, so it needs 3: a capacity
// of 2 fails, sets *chars to 3 and leaves *value alone. Passing 0 therefore asks for the size.
LONG CRegKey::QueryStringValue(const char* name, std::string* value, ULONG* chars) const {
    if (value == nullptr || chars == nullptr) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (const LONG error = QueryValue(name, &type, &data)) {
        return error;
    }
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || data.size() < 2 || data.size() % 2 != 0) {
        return Result(ERROR_INVALID_DATA);
    }
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    // The terminator is required, not added: text stored without one is invalid data.
    if (units.back() != u'\0') {
        return Result(ERROR_INVALID_DATA);
    }
    // The caller sees the text up to its first terminator, as in a character buffer.
    std::string text;
    if (!nubrix::text::FromUtf16(std::u16string_view(units.c_str()), &text)) {
        return Result(ERROR_INVALID_DATA);
    }
    // Counts every stored unit, even those after an inner terminator: A, 0, B, 0 needs 4 although
    // the text returned is just "A".
    const auto needed = static_cast<ULONG>(units.size());
    if (needed > *chars) {
        *chars = needed;
        return Result(ERROR_MORE_DATA);
    }
    *value = std::move(text);
    *chars = needed;
    return Result(ERROR_SUCCESS);
}

LONG CRegKey::SetStringValue(const char* name, const std::string& value, DWORD type) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    std::string bytes;
    nubrix::text::AppendUtf16Le(value, &bytes);
    // The terminator is one UTF-16 unit, hence two zero bytes. QueryStringValue rejects a value
    // without it.
    bytes.append(2, '\0');
    return SetValue(name, type, bytes.data(), static_cast<ULONG>(bytes.size()));
}

LONG CRegKey::QueryBinaryValue(const char* name, std::vector<std::uint8_t>* value) const {
    if (value == nullptr) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (const LONG error = QueryValue(name, &type, &data)) {
        return error;
    }
    // There is no size check, so an empty binary value reads back as an empty vector.
    if (type != REG_BINARY) {
        return Result(ERROR_INVALID_DATA);
    }
    *value = std::move(data);
    return Result(ERROR_SUCCESS);
}

LONG CRegKey::SetBinaryValue(const char* name, const void* data, ULONG bytes) {
    return SetValue(name, REG_BINARY, data, bytes);
}
