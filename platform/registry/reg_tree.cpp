/*
 * Keeps registry keys as a tree of maps indexed by case-folded name, with each key owning its
 * subkeys. Lookups and removals fold the name they are given, while the original spelling is
 * stored in the key or value itself. FindKey and MakeKey walk a path one name at a time on top of
 * these. Pointers to a key or value hold only until it is removed or the tree is cleared.
 */
#include "platform/registry/reg_tree.h"

namespace nubrix::registry {

const RegTreeKey* RegTreeKey::Subkey(std::string_view name) const {
    const auto it = m_subkeys.find(FoldCase(name));
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

RegTreeKey* RegTreeKey::Subkey(std::string_view name) {
    const auto it = m_subkeys.find(FoldCase(name));
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

RegTreeKey& RegTreeKey::AddSubkey(std::string_view name, bool* added) {
    // try_emplace leaves a null pointer in a new slot, which is filled at once; an existing subkey
    // keeps its spelling.
    auto [it, inserted] = m_subkeys.try_emplace(FoldCase(name));
    if (inserted) {
        it->second = std::make_unique<RegTreeKey>(std::string(name));
    }
    *added = inserted;
    return *it->second;
}

// Takes everything below the subkey with it.
bool RegTreeKey::RemoveSubkey(std::string_view name) {
    return m_subkeys.erase(FoldCase(name)) != 0;
}

const RegValue* RegTreeKey::Value(std::string_view name) const {
    const auto it = m_values.find(FoldCase(name));
    return it == m_values.end() ? nullptr : &it->second;
}

bool RegTreeKey::SetValue(std::string_view name, DWORD type, std::vector<std::uint8_t> data) {
    auto [it, inserted] = m_values.try_emplace(FoldCase(name));
    RegValue& value = it->second;
    if (inserted) {
        value.name = std::string(name);
    } else if (value.type == type && value.data == data) {
        return false;
    }
    value.type = type;
    value.data = std::move(data);
    return true;
}

bool RegTreeKey::RemoveValue(std::string_view name) {
    return m_values.erase(FoldCase(name)) != 0;
}

RegTreeKey::~RegTreeKey() {
    Clear();
}

// With A holding B, the first pass queues A, takes it off, moves B up into this key's map and
// frees A with nothing below it. The next pass does the same to B. The key's own name stays.
void RegTreeKey::Clear() {
    // Each key is emptied before it is destroyed, so no destructor below runs deeper.
    std::vector<std::unique_ptr<RegTreeKey>> pending;
    for (;;) {
        for (auto& [folded, subkey] : m_subkeys) {
            pending.push_back(std::move(subkey));
        }
        m_subkeys.clear();
        if (pending.empty()) {
            break;
        }
        std::unique_ptr<RegTreeKey> key = std::move(pending.back());
        pending.pop_back();
        m_subkeys.swap(key->m_subkeys);
    }
    m_values.clear();
}

// An empty path gives the starting key itself.
const RegTreeKey* FindKey(const RegTreeKey& from, const KeyPath& path) {
    const RegTreeKey* key = &from;
    for (const std::string& name : path) {
        key = key->Subkey(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

RegTreeKey* FindKey(RegTreeKey& from, const KeyPath& path) {
    // The cast is sound because from was passed in as non-const.
    return const_cast<RegTreeKey*>(FindKey(static_cast<const RegTreeKey&>(from), path));
}

RegTreeKey& MakeKey(RegTreeKey& from, const KeyPath& path, bool* added) {
    *added = false;
    RegTreeKey* key = &from;
    for (const std::string& name : path) {
        bool addedHere = false;
        key = &key->AddSubkey(name, &addedHere);
        *added = *added || addedHere;
    }
    return *key;
}

}  // namespace nubrix::registry
