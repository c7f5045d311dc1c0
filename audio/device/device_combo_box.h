// Endpoint names into a device list of the configuration window. The window layer
// implements IDeviceComboBox over its own control, so no window code lives here.
#pragma once

#include <string>

class IDeviceComboBox {
public:
    virtual ~IDeviceComboBox() = default;
    virtual void ResetContent() = 0;
    // The control may sort; returns the new entry's index.
    virtual int AddString(const std::string& text) = 0;
};

// Nothing for an empty name; otherwise cuts trailing white space from name and adds it.
void AddFilterToComboWithMoniker(std::string& name, IDeviceComboBox& comboBox);
void ReleaseComboMonikers(IDeviceComboBox& comboBox);
