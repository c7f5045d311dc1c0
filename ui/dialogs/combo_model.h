// A drop-down list without a widget: its entries, their item data, the selection and
// whether it is enabled, kept the way a Windows combo box keeps them, so that a
// window's logic runs and is tested without a display. A sorted list places an entry
// alphabetically (ignoring case) only when it is added by name; an entry inserted at a
// position stays where it was put.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/device/device_combo_box.h"
#include "logic/logic_combo_box.h"

class CComboModel : public ILogicComboBox, public IDeviceComboBox {
public:
    struct Entry {
        std::string text;
        std::intptr_t data = 0;
        bool operator==(const Entry&) const = default;
    };

    explicit CComboModel(bool sorted = false) : m_bSorted(sorted) {}

    int AddString(const std::string& text) override;
    // index -1 appends at the end; returns the entry's index.
    int InsertString(int index, const std::string& text);
    void DeleteString(int index);
    void ResetContent() override;

    void SetItemData(int index, std::intptr_t data) override;
    std::intptr_t GetItemData(int index) const override;
    int GetCount() const override { return static_cast<int>(m_entries.size()); }
    void SetCurSel(int index) override;
    // kNotFound when nothing is selected.
    int GetCurSel() const { return m_nSelected; }
    // The selected entry's text; empty when nothing is selected.
    std::string GetSelectedText() const;
    std::string GetText(int index) const;
    int FindStringExact(const std::string& text) const override;
    void EnableWindow(bool enable) override { m_bEnabled = enable; }
    bool IsEnabled() const { return m_bEnabled; }

    const std::vector<Entry>& Entries() const { return m_entries; }
    std::vector<std::string> Texts() const;

private:
    bool m_bSorted;
    std::vector<Entry> m_entries;
    int m_nSelected = kNotFound;
    bool m_bEnabled = true;
};

// Case-insensitive (ASCII) comparison of whole texts, as the list's searches compare.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
