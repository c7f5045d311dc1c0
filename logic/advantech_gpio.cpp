#include "logic/advantech_gpio.h"

#include <cstring>
#include <string>

#include "base/debug_print.h"
#include "platform/win32/text.h"

namespace {

constexpr std::int32_t kAnyDeviceNumber = -1;
constexpr std::int32_t kAccessMode = 2;
constexpr std::int32_t kModuleIndex = 0;

AdxDeviceInformation ModuleRecord() {
    AdxDeviceInformation device{};
    device.deviceNumber = kAnyDeviceNumber;
    device.accessMode = kAccessMode;
    device.moduleIndex = kModuleIndex;
    const std::u16string description = nubrix::text::ToUtf16(kAdvantechDeviceName);
    std::memcpy(device.description, description.data(),
                description.size() * sizeof(char16_t));  // the rest stays 0
    return device;
}

// Bits of the port arrays; anything else addresses nothing.
bool IsBitNumber(std::int32_t n) {
    return n >= 0 && n < CAdvantechGpio::kPortBytes * 8;
}

}  // namespace

CAdvantechGpio::CAdvantechGpio() {
    // The controls are process-wide: whatever an earlier module left goes first.
    Release();
    const AdxDeviceInformation device = ModuleRecord();
    if (g_advantechDiCtrl.Create() && AdxFailed(g_advantechDiCtrl.SelectDevice(device))) {
        return;  // no output control then
    }
    // A control whose selection failed stays: every port transfer then fails.
    if (g_advantechDoCtrl.Create()) {
        g_advantechDoCtrl.SelectDevice(device);
    }
}

void CAdvantechGpio::Release() {
    g_advantechDiCtrl.Dispose();
    g_advantechDoCtrl.Dispose();
}

void CAdvantechGpio::AddToDeviceList(ILogicComboBox& comboBox) {
    if (Open() == S_OK) {
        comboBox.SetItemData(comboBox.AddString(kAdvantechDeviceName), 0);
    }
}

HRESULT CAdvantechGpio::Open() {
    return g_advantechDiCtrl && g_advantechDoCtrl ? S_OK : E_FAIL;
}

void CAdvantechGpio::SetOutput(std::int32_t n) {
    if (!IsBitNumber(n)) {
        return;
    }
    m_outputBytes[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
    WritePort();
}

void CAdvantechGpio::ClearOutput(std::int32_t n) {
    if (!IsBitNumber(n)) {
        return;
    }
    m_outputBytes[n / 8] &= static_cast<std::uint8_t>(~(1u << (n % 8)));
    WritePort();
}

std::int32_t CAdvantechGpio::GetInput(std::int32_t n) {
    if (!IsBitNumber(n)) {
        return 0;
    }
    ReadPort();
    return (m_inputBytes[n / 8] >> (n % 8)) & 1;
}

void CAdvantechGpio::WritePort() {
    if (!g_advantechDoCtrl) {
        DebugPrint("[Advantech]: ERROR: Attempt to write to invalid device!");
        return;
    }
    // A failed write is dropped: the next change sends the whole byte again.
    g_advantechDoCtrl.WritePort(0, 1, m_outputBytes);
}

void CAdvantechGpio::ReadPort() {
    if (!g_advantechDiCtrl) {
        DebugPrint("[Advantech]: ERROR: Attempt to read invalid device!");
        return;
    }
    // Through a copy, so that a failed read leaves the last state.
    std::uint8_t port = 0;
    if (!AdxFailed(g_advantechDiCtrl.ReadPort(0, 1, &port))) {
        m_inputBytes[0] = port;
    }
}
