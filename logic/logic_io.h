// The logic I/O manager: up to three GPIO device slots, each the USB-4761 module or a
// C-Media device named in the profile, addressed by a logic selection
// (slot * 256 + bit, -1 for none). It fills the configuration dialogs' logic combos.
//
// The user-interface thread and the connection threads both drive outputs; every
// set, clear, read and reconfiguration holds the one device lock, so the devices'
// shared output bytes are never changed by two threads at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "config/device_registry.h"
#include "logic/advantech_gpio.h"
#include "logic/c_media.h"
#include "logic/logic_combo_box.h"

class CLogicIo {
public:
    static constexpr int kSlotCount = 3;
    // The longest slot device name, in UTF-16 units with the terminator.
    static constexpr std::uint32_t kDeviceNameCapacity = 100;
    enum DeviceKind : std::int32_t { kNoDevice = 0, kUsb4761 = 1, kCMediaDevice = 2 };

    // Loads the DAQ runtime and finds the C-Media devices; every slot is empty until
    // Configure.
    CLogicIo();
    ~CLogicIo();
    CLogicIo(const CLogicIo&) = delete;
    CLogicIo& operator=(const CLogicIo&) = delete;

    // The slots from GpioDevice1..3 of the profile.
    void Configure();

    void SetOutput(std::int32_t selection);
    void ClearOutput(std::int32_t selection);
    // 1 active, 0 inactive or nothing there.
    std::int32_t ReadInput(std::int32_t selection);

    // User-interface thread only, like Configure.
    void FillInputCombo(ILogicComboBox& comboBox, std::int32_t storedSelection);
    void FillOutputCombo(ILogicComboBox& comboBox, std::int32_t storedSelection);
    void FillGpioDeviceCombo(ILogicComboBox& comboBox, const std::string& storedName);
    void FillLogicProtocolCombo(ILogicComboBox& comboBox, const std::string& storedText);

private:
    void ChangeOutput(std::int32_t selection, bool set);
    void FillSelectionCombo(ILogicComboBox& comboBox, std::int32_t storedSelection,
                            const char* format, const std::int32_t* counts);

    CAdvantechGpio m_advantechGpio;
    CCMedia m_cmedia;
    std::string m_deviceName[kSlotCount];
    std::int32_t m_deviceKind[kSlotCount] = {};
    std::int32_t m_inputCount[kSlotCount] = {};
    std::int32_t m_outputCount[kSlotCount] = {};
    std::mutex m_deviceLock;
};

extern CLogicIo g_logicIo;
