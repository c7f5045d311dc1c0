/*
 * Names fill a fixed array from the front, so an entry's index is its insertion position and holds
 * until the list is emptied.
 */
#include "audio/device/filter_list.h"

#include "base/debug_print.h"

int CFilterList::Add(const char* name) {
    if (m_nCount == kMaxNames) {
        DebugPrint("CFilterList overflow!\n");
        return -1;
    }
    m_names[m_nCount] = name;
    return m_nCount++;
}

int CFilterList::Find(int start, const char* name) const {
    // Slots from m_nCount on are not searched; a start at or past the count gives -1.
    for (int i = start < 0 ? 0 : start; i < m_nCount; ++i) {
        if (m_names[i] == name) {
            return i;
        }
    }
    return -1;
}

void CFilterList::RemoveAll() {
    for (std::string& name : m_names) {
        name.clear();
    }
    m_nCount = 0;
}

void ReleaseFilterListMonikers(CFilterList& list) {
    list.RemoveAll();
}
