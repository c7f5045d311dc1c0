// A combo box that keeps its entries in the order added, as an unsorted control does.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "logic/logic_combo_box.h"

namespace nubrix::test {

// The defaulted comparison covers text and data together, so a test can compare a whole list of
// entries and catch a right name with a wrong value.
struct ComboEntry {
    std::string text;
    std::intptr_t data = 0;
    bool operator==(const ComboEntry&) const = default;
};

class FakeLogicComboBox : public ILogicComboBox {
public:
    // A new entry carries data 0 until SetItemData is called with the index returned here.
    int AddString(const std::string& text) override {
        entries.push_back({text, 0});
        return static_cast<int>(entries.size()) - 1;
    }
    // at() throws std::out_of_range for a bad index, and a negative one turns into a huge unsigned
    // value and throws as well.
    void SetItemData(int index, std::intptr_t data) override { entries.at(index).data = data; }
    std::intptr_t GetItemData(int index) const override { return entries.at(index).data; }
    int GetCount() const override { return static_cast<int>(entries.size()); }
    void SetCurSel(int index) override { selected = index; }
    // The four-iterator std::equal also compares lengths, so a mere prefix does not match. Case is
    // ignored and the first match wins.
    int FindStringExact(const std::string& text) const override {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (std::equal(text.begin(), text.end(), entries[i].text.begin(), entries[i].text.end(),
                           [](char a, char b) {
                               // tolower is undefined for negative values other than EOF, hence
                               // the casts.
                               return std::tolower(static_cast<unsigned char>(a)) ==
                                      std::tolower(static_cast<unsigned char>(b));
                           })) {
                return static_cast<int>(i);
            }
        }
        return kNotFound;
    }
    void EnableWindow(bool enable) override { enabled = enable; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& entry : entries) {
            texts.push_back(entry.text);
        }
        return texts;
    }

    std::vector<ComboEntry> entries;
    int selected = -1;
    bool enabled = true;
};

}  // namespace nubrix::test
