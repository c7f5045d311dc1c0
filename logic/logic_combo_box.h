// A drop-down list of the configuration dialogs as the logic I/O manager fills it.
// The window layer implements ILogicComboBox over its own control, so no window code
// lives here.
#pragma once

#include <cstdint>
#include <string>

class ILogicComboBox {
public:
    static constexpr int kNotFound = -1;

    virtual ~ILogicComboBox() = default;
    // The control may sort; returns the new entry's index.
    virtual int AddString(const std::string& text) = 0;
    virtual void SetItemData(int index, std::intptr_t data) = 0;
    virtual std::intptr_t GetItemData(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual void SetCurSel(int index) = 0;
    // The first entry whose whole text equals text, ignoring case; kNotFound when none.
    virtual int FindStringExact(const std::string& text) const = 0;
    virtual void EnableWindow(bool enable) = 0;
};
