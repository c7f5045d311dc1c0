/*
 * Keeps a list of entries and one selected index, and adjusts that index whenever entries come or
 * go, so the selection follows its entry and not its position. AddString decides where an entry
 * belongs and leaves the insertion to InsertString. Indexes out of range are tolerated throughout:
 * they append, clear the selection, do nothing or return an empty value, depending on the method.
 */
#include "ui/dialogs/combo_model.h"

#include <algorithm>
#include <cctype>

namespace {

int CompareIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return CompareIgnoringCase(a, b) == 0;
}

int CComboModel::AddString(const std::string& text) {
    if (!m_bSorted) {
        return InsertString(-1, text);
    }
    // After the entries that sort before or equal to it, as the control places it.
    const auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return CompareIgnoringCase(entry.text, text) > 0;
    });
    return InsertString(static_cast<int>(at - m_entries.begin()), text);
}

int CComboModel::InsertString(int index, const std::string& text) {
    if (index < 0 || index > GetCount()) {
        index = GetCount();
    }
    m_entries.insert(m_entries.begin() + index, Entry{text, 0});
    // An entry inserted at or before the selected one pushes it down: with 2 selected, inserting
    // at 1 makes it 3.
    if (m_nSelected != kNotFound && m_nSelected >= index) {
        ++m_nSelected;
    }
    return index;
}

void CComboModel::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) {
        return;
    }
    m_entries.erase(m_entries.begin() + index);
    // Deleting the selected entry leaves nothing selected instead of moving on to a neighbour.
    // Deleting an earlier one shifts the index: with 3 selected, deleting 1 makes it 2.
    if (m_nSelected == index) {
        m_nSelected = kNotFound;
    } else if (m_nSelected > index) {
        --m_nSelected;
    }
}

// The sorted and enabled flags are kept.
void CComboModel::ResetContent() {
    m_entries.clear();
    m_nSelected = kNotFound;
}

void CComboModel::SetItemData(int index, std::intptr_t data) {
    if (index >= 0 && index < GetCount()) {
        m_entries[static_cast<std::size_t>(index)].data = data;
    }
}

std::intptr_t CComboModel::GetItemData(int index) const {
    // 0 is returned for an index out of range and also for an entry whose data was never set.
    return index >= 0 && index < GetCount() ? m_entries[static_cast<std::size_t>(index)].data : 0;
}

void CComboModel::SetCurSel(int index) {
    m_nSelected = index >= 0 && index < GetCount() ? index : kNotFound;
}

std::string CComboModel::GetSelectedText() const {
    return GetText(m_nSelected);
}

std::string CComboModel::GetText(int index) const {
    return index >= 0 && index < GetCount() ? m_entries[static_cast<std::size_t>(index)].text
                                            : std::string();
}

// Compares whole texts, not beginnings, and returns the first match when several entries are
// equal.
int CComboModel::FindStringExact(const std::string& text) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (EqualsIgnoringCase(m_entries[static_cast<std::size_t>(i)].text, text)) {
            return i;
        }
    }
    return kNotFound;
}

std::vector<std::string> CComboModel::Texts() const {
    std::vector<std::string> texts;
    for (const Entry& entry : m_entries) {
        texts.push_back(entry.text);
    }
    return texts;
}
