/*
 * Changes one output pin at a time by opening the HID device, sending a single report that carries
 * the whole pin state, and closing the device again. A device is addressed by its display name,
 * which is looked up in the global g_cmediaDevices table that the constructor fills. SetOutput and
 * ClearOutput both go through ChangeOutput, which updates m_outputBits and then hands the open
 * device to WriteOutputReport. Nothing here takes a lock, so calls that touch the bits or the
 * table must not overlap.
 */
#include "logic/c_media.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/debug_print.h"

namespace {

constexpr std::uint32_t kCMediaVendor = 0x0D8C;
constexpr std::uint32_t kCM108Product = 0x000C;
constexpr std::uint32_t kCM1xxFirstProduct = 0x0130;
constexpr std::uint32_t kCM1xxLastProduct = 0x013F;

// What the devices expect before the pins' state and after it.
constexpr std::uint8_t kReportTemplate[] = {0x00, 0x00, 0x00, 0xFF, 0x00};
constexpr std::size_t kReportBitsByte = 2;

}  // namespace

bool IsCMediaHidId(std::uint32_t vendor, std::uint32_t product) {
    return vendor == kCMediaVendor && (product == kCM108Product || (product >= kCM1xxFirstProduct &&
                                                                    product <= kCM1xxLastProduct));
}

CCMedia::CCMedia() {
    EnumerateDevices();
}

void CCMedia::AddToDeviceList(ILogicComboBox& comboBox) {
    for (std::int32_t i = 0; i < g_cmediaDevices.count; ++i) {
        comboBox.SetItemData(comboBox.AddString(g_cmediaDevices.devices[i].displayName), i);
    }
}

bool CCMedia::IsDeviceAvailable(const std::string& text) {
    DebugPrint("CCMedia::IsDeviceAvailable( '%s' )", text.c_str());
    for (std::int32_t i = 0; i < g_cmediaDevices.count; ++i) {
        const std::string& name = g_cmediaDevices.devices[i].displayName;
        DebugPrint("Comparing against '%s'", name.c_str());
        // The table's name is searched for inside text, not the other way round: the text "Audio
        // (2)" matches an entry named "Audio".
        if (text.find(name) != std::string::npos) {
            DebugPrint("Match found ...");
            return true;
        }
    }
    return false;
}

// Compares whole strings, case included, and the first equal entry wins. Callers must test for -1
// before they index the table.
std::int32_t CCMedia::FindDeviceIndex(const std::string& name) const {
    for (std::int32_t i = 0; i < g_cmediaDevices.count; ++i) {
        if (g_cmediaDevices.devices[i].displayName == name) {
            return i;
        }
    }
    return -1;
}

std::int32_t CCMedia::FindDevice(const std::string& name, std::string* path) {
    const std::int32_t index = FindDeviceIndex(name);
    if (index < 0) {
        // *path is left as it was when no entry matches.
        return 1;
    }
    *path = g_cmediaDevices.devices[index].devicePath;
    return 0;
}

HRESULT CCMedia::OpenDevice(const std::string& path, nubrix::hid::CHidDevice* device) {
    return device->Open(path) ? S_OK : E_FAIL;
}

void CCMedia::CloseDevice(nubrix::hid::CHidDevice& device) {
    device.Close();
}

void CCMedia::SetOutput(const std::string& deviceName, std::int32_t n) {
    ChangeOutput(deviceName, n, true);
}

void CCMedia::ClearOutput(const std::string& deviceName, std::int32_t n) {
    ChangeOutput(deviceName, n, false);
}

std::int32_t CCMedia::GetInput(const std::string& /*deviceName*/, std::int32_t /*n*/) {
    return 0;
}

void CCMedia::ChangeOutput(const std::string& deviceName, std::int32_t n, bool set) {
    const std::int32_t index = FindDeviceIndex(deviceName);
    nubrix::hid::CHidDevice device;
    // The index test comes first, so the table is never read at -1. Returning here leaves
    // m_outputBits unchanged when the device is unknown or does not open.
    if (index < 0 || FAILED(OpenDevice(g_cmediaDevices.devices[index].devicePath, &device))) {
        return;
    }
    // Bit n stands for pin n: with bits 0x01, setting n = 2 gives 0x05, and clearing n = 0 then
    // gives 0x04. An n outside 0 to 7 changes no bit, and the report below repeats the current
    // state.
    if (n >= 0 && n < 8) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        m_outputBits = set ? (m_outputBits | bit) : (m_outputBits & ~bit);
    }
    WriteOutputReport(device, index);
    CloseDevice(device);
}

void CCMedia::WriteOutputReport(nubrix::hid::CHidDevice& device, std::int32_t index) {
    const std::size_t length = g_cmediaDevices.devices[index].outputReportLength;
    // A length of 0 means that the capabilities could not be read, so there is no size to build a
    // report with.
    if (length == 0) {
        return;
    }
    std::uint8_t head[sizeof(kReportTemplate)];
    std::copy(std::begin(kReportTemplate), std::end(kReportTemplate), head);
    head[kReportBitsByte] = m_outputBits;
    // Longer reports are padded with 0, shorter ones cut.
    std::vector<std::uint8_t> report(length, 0);
    // With a length of 3 only the first three bytes of head go out, the pin byte being the last;
    // with 9, all five go out, followed by four zeros.
    std::copy(head, head + std::min(length, sizeof(head)), report.begin());

    const DWORD result = device.WriteReport(report.data(), report.size(), kReportTimeoutMs);
    if (result != nubrix::hid::kReportWritten) {
        DebugPrint("ERROR: Failed to Write Output Report. (0x%08x)", result);
    } else {
        DebugPrint("Suceeded with Write Output Report: 0x%02x, 0x%02x, 0x%02x, 0x%02x", head[1],
                   head[2], head[3], head[4]);
    }
}
