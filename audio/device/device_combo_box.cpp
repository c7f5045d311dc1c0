#include "audio/device/device_combo_box.h"

#include "config/device_registry.h"

void AddFilterToComboWithMoniker(std::string& name, IDeviceComboBox& comboBox) {
    if (name.empty()) {
        return;
    }
    TrimTrailingWhitespace(&name);
    comboBox.AddString(name);
}

void ReleaseComboMonikers(IDeviceComboBox& comboBox) {
    comboBox.ResetContent();
}
