/*
 * Checks that a device name goes into a combo box without its trailing white space and that the
 * box can be emptied, with a box that records its strings in memory.
 */
#include "audio/device/device_combo_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingComboBox final : public IDeviceComboBox {
public:
    void ResetContent() override { entries.clear(); }
    int AddString(const std::string& text) override {
        entries.push_back(text);
        return static_cast<int>(entries.size()) - 1;
    }

    std::vector<std::string> entries;
};

TEST(DeviceComboBoxTest, AddsNamesWithoutTrailingWhiteSpace) {
    struct Case {
        std::string name;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"Speakers (USB)", {"Speakers (USB)"}},
        {"Line In \t\r\n ", {"Line In"}},
        {"  Mic", {"  Mic"}},  // leading blanks stay
        {"", {}},
    };
    for (const Case& c : cases) {
        RecordingComboBox combo;
        // A copy, because the call trims its argument in place and the case table is const.
        std::string name = c.name;
        AddFilterToComboWithMoniker(name, combo);
        EXPECT_EQ(combo.entries, c.entries) << "'" << c.name << "'";
        // An empty name adds no entry, so there is no front() to compare with.
        if (!c.entries.empty()) {
            EXPECT_EQ(name, c.entries.front()) << "the caller's name is trimmed too";
        }
    }
}

TEST(DeviceComboBoxTest, ReleaseEmptiesTheList) {
    RecordingComboBox combo;
    std::string name = "Speakers";
    AddFilterToComboWithMoniker(name, combo);
    ReleaseComboMonikers(combo);
    EXPECT_TRUE(combo.entries.empty());
}

}  // namespace
