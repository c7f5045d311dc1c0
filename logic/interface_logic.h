// One interface's logic: two logic inputs and two logic outputs (logic selections),
// their states and the simulated-input flag. Index 0 always goes before index 1, and
// every operation skips an entry whose selection is -1.
//
// The user-interface thread toggles and polls while a connection thread sets and
// clears on call notifications: each operation runs whole under the record's lock,
// so a state always matches what was last sent to the device, and the states are
// atomic so that the window's queries need no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "logic/logic_io.h"

class CInterfaceLogic {
public:
    static constexpr int kEntryCount = 2;

    // Devices through g_logicIo, or the given manager.
    explicit CInterfaceLogic(CLogicIo& logicIo = g_logicIo);
    CInterfaceLogic(const CInterfaceLogic&) = delete;
    CInterfaceLogic& operator=(const CInterfaceLogic&) = delete;

    // An index other than 0 or 1 is ignored.
    void SetInputSelection(std::int32_t index, std::int32_t selection);
    void SetOutputSelection(std::int32_t index, std::int32_t selection);

    // False for an index other than 0 or 1.
    bool IsInputConfigured(std::int32_t index) const;
    bool IsOutputConfigured(std::int32_t index) const;
    bool IsInputActive(std::int32_t index) const;
    bool IsOutputActive(std::int32_t index) const;

    void SetOutputs();
    void ClearOutputs();
    void ToggleOutputs();
    // Clears only the outputs this record drives.
    void ReleaseOutputs();
    void ToggleSimulate();
    // True when some input's state changed.
    bool PollInputs();

private:
    CLogicIo& m_logicIo;
    std::atomic<std::int32_t> m_outputSelection[kEntryCount];
    std::atomic<std::int32_t> m_inputSelection[kEntryCount];
    std::atomic<std::int32_t> m_outputState[kEntryCount];
    std::atomic<std::int32_t> m_inputState[kEntryCount];
    std::int32_t m_simulateInputs = 0;  // under m_lock
    std::mutex m_lock;
};
