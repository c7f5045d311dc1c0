/*
 * Puts endpoint names, cut of trailing white space, into a device list and empties that list.
 */
#include "audio/device/device_combo_box.h"

void AddFilterToComboWithMoniker(std::string& name, IDeviceComboBox& comboBox) {
    if (name.empty()) {
        return;
    }
    // For a name of nothing but white space, npos + 1 wraps to 0 and the whole text is erased.
    name.erase(name.find_last_not_of(" \t\n\v\f\r") + 1);
    comboBox.AddString(name);
}

void ReleaseComboMonikers(IDeviceComboBox& comboBox) {
    comboBox.ResetContent();
}
