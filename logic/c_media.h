// The general-purpose outputs of C-Media USB audio devices, driven through their HID
// output report: four outputs per device, no inputs. The devices are found once, at
// construction. Only the logic I/O manager calls it, and only under its device lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "logic/logic_combo_box.h"
#include "platform/hid/hid_device.h"
#include "platform/win32/types.h"

struct CMediaDevice {
    std::string devicePath;                // the node that opens the device, never cut
    std::string displayName;               // at most 100 UTF-16 units
    std::uint16_t inputReportLength = 0;   // bytes; 0 when the capabilities are unreadable
    std::uint16_t outputReportLength = 0;  // likewise
};

struct CMediaDeviceTable {
    static constexpr std::int32_t kMaxDevices = 10;
    CMediaDevice devices[kMaxDevices];
    std::int32_t count = 0;
};

// In the order found; filled once per run.
extern CMediaDeviceTable g_cmediaDevices;

// C-Media's vendor id with the product ids of its devices with general-purpose pins.
bool IsCMediaHidId(std::uint32_t vendor, std::uint32_t product);

class CCMedia {
public:
    // The longest text of a device table field, in UTF-16 units.
    static constexpr std::size_t kNameUnits = 100;
    static constexpr int kReportTimeoutMs = 200;

    CCMedia();
    CCMedia(const CCMedia&) = delete;
    CCMedia& operator=(const CCMedia&) = delete;

    void EnumerateDevices();
    // Every device's display name, in table order, with its table index as item data.
    void AddToDeviceList(ILogicComboBox& comboBox);
    // True when some device's display name occurs within text.
    bool IsDeviceAvailable(const std::string& text);
    // 0 with the path of the first device of exactly that display name; else non-zero.
    std::int32_t FindDevice(const std::string& name, std::string* path);
    HRESULT OpenDevice(const std::string& path, nubrix::hid::CHidDevice* device);
    void CloseDevice(nubrix::hid::CHidDevice& device);

    // The output bits are shared by every device: a report carries all of them.
    void SetOutput(const std::string& deviceName, std::int32_t n);
    void ClearOutput(const std::string& deviceName, std::int32_t n);
    // The devices' inputs are not read.
    std::int32_t GetInput(const std::string& deviceName, std::int32_t n);

    // The output report for the table entry at index.
    void WriteOutputReport(nubrix::hid::CHidDevice& device, std::int32_t index);

private:
    std::int32_t FindDeviceIndex(const std::string& name) const;
    void ChangeOutput(const std::string& deviceName, std::int32_t n, bool set);

    std::uint8_t m_outputBits = 0;
    std::uint8_t m_inputBits = 0;  // never set
};
