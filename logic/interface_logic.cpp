/*
 * Keeps the selected inputs and outputs of one interface in step with the state last requested
 * from, or read through, the logic I/O manager. Output operations walk the entries, send the
 * request for each configured selection and then record the new state; PollInputs reads the inputs
 * and reports a change. The operations hold m_lock throughout, while the Is... queries read single
 * atomics without it. The manager takes its own lock inside these calls, so the order is this lock
 * first, then the manager's.
 */
#include "logic/interface_logic.h"

namespace {

// Relaxed order is enough because each query reads one independent value; consistency between
// selection, device and state comes from m_lock.
constexpr auto kRelaxed = std::memory_order_relaxed;

bool IsIndex(std::int32_t index) {
    return index >= 0 && index < CInterfaceLogic::kEntryCount;
}

}  // namespace

// With no selection set, the operations reach no device. The manager is held by reference and must
// outlive this object.
CInterfaceLogic::CInterfaceLogic(CLogicIo& logicIo)
    : m_logicIo(logicIo),
      m_outputSelection{kNoLogicSelection, kNoLogicSelection},
      m_inputSelection{kNoLogicSelection, kNoLogicSelection},
      m_outputState{0, 0},
      m_inputState{0, 0} {}

void CInterfaceLogic::SetInputSelection(std::int32_t index, std::int32_t selection) {
    if (IsIndex(index)) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_inputSelection[index].store(selection, kRelaxed);
    }
}

void CInterfaceLogic::SetOutputSelection(std::int32_t index, std::int32_t selection) {
    if (IsIndex(index)) {
        // The lock keeps a selection from changing between a device request and the recording of
        // its state. m_outputState is not touched here, so an active output must be released
        // before its selection is replaced; afterwards ReleaseOutputs would clear the new
        // selection instead.
        std::lock_guard<std::mutex> lock(m_lock);
        m_outputSelection[index].store(selection, kRelaxed);
    }
}

bool CInterfaceLogic::IsInputConfigured(std::int32_t index) const {
    return IsIndex(index) && m_inputSelection[index].load(kRelaxed) != kNoLogicSelection;
}

bool CInterfaceLogic::IsOutputConfigured(std::int32_t index) const {
    return IsIndex(index) && m_outputSelection[index].load(kRelaxed) != kNoLogicSelection;
}

bool CInterfaceLogic::IsInputActive(std::int32_t index) const {
    return IsIndex(index) && m_inputState[index].load(kRelaxed) != 0;
}

bool CInterfaceLogic::IsOutputActive(std::int32_t index) const {
    return IsIndex(index) && m_outputState[index].load(kRelaxed) != 0;
}

void CInterfaceLogic::SetOutputs() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < kEntryCount; ++i) {
        const std::int32_t selection = m_outputSelection[i].load(kRelaxed);
        if (selection != kNoLogicSelection) {
            // Sent even when the state is already 1, so a repeated call requests the output again.
            m_logicIo.SetOutput(selection);
            m_outputState[i].store(1, kRelaxed);
        }
    }
}

void CInterfaceLogic::ClearOutputs() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < kEntryCount; ++i) {
        const std::int32_t selection = m_outputSelection[i].load(kRelaxed);
        if (selection != kNoLogicSelection) {
            // Also sent when the recorded state is 0, unlike in ReleaseOutputs.
            m_logicIo.ClearOutput(selection);
            m_outputState[i].store(0, kRelaxed);
        }
    }
}

void CInterfaceLogic::ToggleOutputs() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < kEntryCount; ++i) {
        const std::int32_t selection = m_outputSelection[i].load(kRelaxed);
        if (selection == kNoLogicSelection) {
            continue;
        }
        // Each entry flips by its own state, so states 1 and 0 become 0 and 1 rather than being
        // made equal.
        if (m_outputState[i].load(kRelaxed) == 1) {
            m_logicIo.ClearOutput(selection);
            m_outputState[i].store(0, kRelaxed);
        } else {
            m_logicIo.SetOutput(selection);
            m_outputState[i].store(1, kRelaxed);
        }
    }
}

void CInterfaceLogic::ReleaseOutputs() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < kEntryCount; ++i) {
        const std::int32_t selection = m_outputSelection[i].load(kRelaxed);
        // The state test leaves alone an output that this object has not set, which another user
        // of the same selection may be holding.
        if (selection != kNoLogicSelection && m_outputState[i].load(kRelaxed) == 1) {
            m_logicIo.ClearOutput(selection);
            m_outputState[i].store(0, kRelaxed);
        }
    }
}

void CInterfaceLogic::ToggleSimulate() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the flag changes here; input states follow at the next PollInputs.
    m_simulateInputs = m_simulateInputs == 0 ? 1 : 0;
}

bool CInterfaceLogic::PollInputs() {
    std::lock_guard<std::mutex> lock(m_lock);
    bool changed = false;
    for (int i = 0; i < kEntryCount; ++i) {
        const std::int32_t selection = m_inputSelection[i].load(kRelaxed);
        if (selection == kNoLogicSelection) {
            continue;
        }
        // ReadInput gives 0 or 1, so with the flag at 1 the result is 1 whatever the device says.
        // An idle input then reports a change on the first poll and none on the next.
        const std::int32_t value = m_logicIo.ReadInput(selection) | m_simulateInputs;
        if (value != m_inputState[i].load(kRelaxed)) {
            m_inputState[i].store(value, kRelaxed);
            changed = true;
        }
    }
    return changed;
}
