// The friendly names of the active endpoints of one direction, in enumeration order.
#pragma once

#include <array>
#include <string>

class CFilterList {
public:
    static constexpr int kMaxNames = 200;

    CFilterList() = default;

    // The new entry's index; -1 (traced) when the list is full.
    int Add(const char* name);
    // The first index from start (-1: from 0) whose name equals name exactly; else -1.
    int Find(int start, const char* name) const;
    int GetCount() const { return m_nCount; }
    void RemoveAll();

    // The configured device's index, kept by the audio graph after a Find.
    int GetSelectedIndex() const { return m_nSelectedIndex; }
    void SetSelectedIndex(int index) { m_nSelectedIndex = index; }

private:
    int m_nCount = 0;
    int m_nSelectedIndex = -1;
    std::array<std::string, kMaxNames> m_names;
};

// Empties the list before it is filled again.
void ReleaseFilterListMonikers(CFilterList& list);
