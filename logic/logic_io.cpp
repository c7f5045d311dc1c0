/*
 * Routes a logic selection to the device configured in its slot. Configure reads the slot names
 * from the profile and settles each slot's kind and pin counts; later calls split the selection
 * into slot and bit and dispatch on that kind. Configure, ChangeOutput and ReadInput share
 * m_deviceLock, so a slot cannot be reconfigured halfway through a transfer.
 */
#include "logic/logic_io.h"

#include "base/debug_print.h"
#include "config/device_registry.h"

// The devices' globals come first in this file so that they are built before g_logicIo
// and outlive it: its destruction still disposes of the module's controls.
constinit nubrix::daq::CDiControl g_advantechDiCtrl;
constinit nubrix::daq::CDoControl g_advantechDoCtrl;
CMediaDeviceTable g_cmediaDevices;

CLogicIo g_logicIo;

namespace {

constexpr std::int32_t kUsb4761Inputs = 8;
constexpr std::int32_t kUsb4761Outputs = 8;
constexpr std::int32_t kCMediaInputs = 0;
constexpr std::int32_t kCMediaOutputs = 4;

// The cast makes one upper bound check enough: 258 gives slot 1 and bit 2, while -1 gives slot
// 0xFFFFFF, which is rejected like any other slot past the last.
std::uint32_t SlotOf(std::int32_t selection) {
    return static_cast<std::uint32_t>(selection) >> 8;
}

std::int32_t BitOf(std::int32_t selection) {
    return selection & 0xFF;
}

}  // namespace

CLogicIo::CLogicIo() = default;

CLogicIo::~CLogicIo() {
    // The controls are globals rather than members of m_advantechGpio, so destroying that member
    // alone would not dispose of them.
    m_advantechGpio.Release();
}

void CLogicIo::Configure() {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    for (int i = 0; i < kSlotCount; ++i) {
        // Cleared first, so a slot with an empty or unmatched name ends up with no device. Its old
        // counts may remain, but ChangeOutput and ReadInput check the kind before using them.
        m_deviceKind[i] = kNoDevice;
        // Set anew for each slot because the call receives its address.
        ULONG capacity = kDeviceNameCapacity;
        g_appProfile.GetGpioDevice(i, &m_deviceName[i], &capacity);
        if (m_deviceName[i].empty()) {
            continue;
        }
        DebugPrint("GPIO %d configured for %s", i, m_deviceName[i].c_str());
        if (m_deviceName[i].find(kAdvantechDeviceModel) != std::string::npos) {
            m_deviceKind[i] = kUsb4761;
            m_inputCount[i] = kUsb4761Inputs;
            m_outputCount[i] = kUsb4761Outputs;
        } else if (m_cmedia.IsDeviceAvailable(m_deviceName[i])) {
            m_deviceKind[i] = kCMediaDevice;
            m_inputCount[i] = kCMediaInputs;
            m_outputCount[i] = kCMediaOutputs;
        }
    }
}

void CLogicIo::SetOutput(std::int32_t selection) {
    ChangeOutput(selection, true);
}

void CLogicIo::ClearOutput(std::int32_t selection) {
    ChangeOutput(selection, false);
}

void CLogicIo::ChangeOutput(std::int32_t selection, bool set) {
    const std::uint32_t slot = SlotOf(selection);
    const std::int32_t bit = BitOf(selection);
    std::lock_guard<std::mutex> lock(m_deviceLock);
    if (slot >= kSlotCount) {
        return;
    }
    switch (m_deviceKind[slot]) {
        case kUsb4761:
            // A selection can carry bits up to 255, so 9, which is slot 0 and bit 9, is dropped
            // here for a module with 8 outputs.
            if (bit < m_outputCount[slot]) {
                // Written even when the module is absent: its part logs the failure.
                m_advantechGpio.Open();
                if (set) {
                    m_advantechGpio.SetOutput(bit);
                } else {
                    m_advantechGpio.ClearOutput(bit);
                }
                m_advantechGpio.Close();
            }
            break;
        case kCMediaDevice:
            // CCMedia looks the device up by name and opens and closes it itself, so no Open or
            // Close is needed around this call.
            if (set) {
                m_cmedia.SetOutput(m_deviceName[slot], bit);
            } else {
                m_cmedia.ClearOutput(m_deviceName[slot], bit);
            }
            break;
        default:
            break;
    }
}

std::int32_t CLogicIo::ReadInput(std::int32_t selection) {
    const std::uint32_t slot = SlotOf(selection);
    const std::int32_t bit = BitOf(selection);
    std::lock_guard<std::mutex> lock(m_deviceLock);
    // The slot is tested first because the other tests index arrays with it. A C-Media slot, a bit
    // past the count and an absent module all read as 0, the same as an inactive input.
    if (slot >= kSlotCount || m_deviceKind[slot] != kUsb4761 || bit >= m_inputCount[slot] ||
        m_advantechGpio.Open() != S_OK) {
        return 0;
    }
    const std::int32_t value = m_advantechGpio.GetInput(bit);
    m_advantechGpio.Close();
    return value;
}
