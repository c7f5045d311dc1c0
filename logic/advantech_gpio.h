// The Advantech USB-4761 module: 8 digital inputs and 8 digital outputs on port 0,
// reached through the vendor's DAQ runtime. Only the logic I/O manager calls it, and
// only under the manager's device lock.
#pragma once

#include <cstdint>

#include "logic/logic_combo_box.h"
#include "platform/daq/daq_controls.h"
#include "platform/win32/types.h"

// The module's description, as the runtime selects it and the device combos list it.
inline constexpr const char* kAdvantechDeviceName = "USB-4761,BID#0";
// A configured device name holding this names the module.
inline constexpr const char* kAdvantechDeviceModel = "USB-4761";

class CAdvantechGpio {
public:
    static constexpr int kPortBytes = 64;

    // Loads the runtime and selects the module; the module is absent when anything
    // of that fails. Nothing is written to the module here.
    CAdvantechGpio();
    CAdvantechGpio(const CAdvantechGpio&) = delete;
    CAdvantechGpio& operator=(const CAdvantechGpio&) = delete;

    void Release();

    // The module's entry, item data 0, when the module is present.
    void AddToDeviceList(ILogicComboBox& comboBox);
    // S_OK when the module is present; opens nothing.
    HRESULT Open();
    void Close() {}

    void SetOutput(std::int32_t n);
    void ClearOutput(std::int32_t n);
    std::int32_t GetInput(std::int32_t n);

    // The whole output byte to the module, and the whole input byte from it.
    void WritePort();
    void ReadPort();

private:
    std::uint8_t m_inputBytes[kPortBytes] = {};
    std::uint8_t m_outputBytes[kPortBytes] = {};
};

// The runtime's controls, empty when absent.
extern nubrix::daq::CDiControl g_advantechDiCtrl;
extern nubrix::daq::CDoControl g_advantechDoCtrl;
