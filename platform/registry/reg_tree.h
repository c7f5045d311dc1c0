// One root's keys and values in memory, as parsed from and written to its file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/key_names.h"
#include "platform/win32/types.h"

namespace nubrix::registry {

struct RegValue {
    std::string name;  // as created; "" is the unnamed value
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

// A key with its subkeys and values. Lookups ignore ASCII case; each name keeps the
// spelling it was created with. The maps run in case-insensitive name order, which
// is the order the file is written in.
class RegTreeKey {
public:
    using Subkeys = std::map<std::string, std::unique_ptr<RegTreeKey>>;
    using Values = std::map<std::string, RegValue>;

    explicit RegTreeKey(std::string name = {}) : m_name(std::move(name)) {}
    // Frees the keys below without recursion, however deep they go.
    ~RegTreeKey();
    RegTreeKey(const RegTreeKey&) = delete;
    RegTreeKey& operator=(const RegTreeKey&) = delete;

    const std::string& Name() const { return m_name; }

    const RegTreeKey* Subkey(std::string_view name) const;
    RegTreeKey* Subkey(std::string_view name);
    // The subkey, added with this spelling when missing (*added tells which).
    RegTreeKey& AddSubkey(std::string_view name, bool* added);
    bool RemoveSubkey(std::string_view name);
    bool HasSubkeys() const { return !m_subkeys.empty(); }
    const Subkeys& AllSubkeys() const { return m_subkeys; }

    const RegValue* Value(std::string_view name) const;
    // Replacing a value keeps the spelling of its name; false when nothing changed.
    bool SetValue(std::string_view name, DWORD type, std::vector<std::uint8_t> data);
    bool RemoveValue(std::string_view name);
    const Values& AllValues() const { return m_values; }

    void Clear();

private:
    std::string m_name;
    Subkeys m_subkeys;  // by folded name
    Values m_values;    // by folded name
};

// The key at path below from; null when some key on the way is missing.
const RegTreeKey* FindKey(const RegTreeKey& from, const KeyPath& path);
RegTreeKey* FindKey(RegTreeKey& from, const KeyPath& path);
// The key at path, adding it and its missing parents; *added when anything was added.
RegTreeKey& MakeKey(RegTreeKey& from, const KeyPath& path, bool* added);

}  // namespace nubrix::registry
