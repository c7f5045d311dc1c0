// Built twice: complete, and (NUBRIX_FAKE_DAQ_DI_ONLY) without the digital-output calls.
#include "tests/fakes/daq/fake_daq_runtime.h"

namespace {

// Stands in for the DAQ runtime with one global state that both sides share: a test scripts
// results into it, and the calls below read those results and record what they were given. Each
// control holds only whether its last device selection succeeded, so a transfer needs a successful
// select on that same control first.
FakeDaqState g_state;

}  // namespace

struct AdxInstantDiCtrl {
    bool selected = false;
};
struct AdxInstantDoCtrl {
    bool selected = false;
};

extern "C" {

FakeDaqState* NubrixFakeDaqState() {
    return &g_state;
}

AdxInstantDiCtrl* AdxInstantDiCtrlCreate() {
    ++g_state.diCreated;
    return new AdxInstantDiCtrl;
}

AdxErrorCode AdxInstantDiCtrlSelectDevice(AdxInstantDiCtrl* control,
                                          const AdxDeviceInformation* device) {
    g_state.diSelected.push_back(*device);
    // A scripted failure leaves the control unselected, and a later failed select also undoes an
    // earlier good one.
    control->selected = !AdxFailed(g_state.diSelectResult);
    return g_state.diSelectResult;
}

AdxErrorCode AdxInstantDiCtrlReadPort(AdxInstantDiCtrl* control, std::int32_t startPort,
                                      std::int32_t portCount, std::uint8_t* data) {
    ++g_state.reads;
    // The flag latches: one transfer outside port 0 keeps it false until the state is reset.
    g_state.portRangeOk = g_state.portRangeOk && startPort == 0 && portCount == 1;
    // A failed read still overwrites the buffer, so a caller that ignores the result sees the
    // scribble value instead of stale data. With no device selected, the fixed error code takes
    // precedence over readResult.
    if (!control->selected || AdxFailed(g_state.readResult)) {
        data[0] = g_state.failedReadScribble;
        return control->selected ? g_state.readResult : 0xE0000001u;
    }
    data[0] = g_state.inputPort;
    return g_state.readResult;
}

void AdxInstantDiCtrlDispose(AdxInstantDiCtrl* control) {
    ++g_state.diDisposed;
    delete control;
}

#ifndef NUBRIX_FAKE_DAQ_DI_ONLY

AdxInstantDoCtrl* AdxInstantDoCtrlCreate() {
    ++g_state.doCreated;
    return new AdxInstantDoCtrl;
}

AdxErrorCode AdxInstantDoCtrlSelectDevice(AdxInstantDoCtrl* control,
                                          const AdxDeviceInformation* device) {
    g_state.doSelected.push_back(*device);
    control->selected = !AdxFailed(g_state.doSelectResult);
    return g_state.doSelectResult;
}

AdxErrorCode AdxInstantDoCtrlWritePort(AdxInstantDoCtrl* control, std::int32_t startPort,
                                       std::int32_t portCount, const std::uint8_t* data) {
    g_state.portRangeOk = g_state.portRangeOk && startPort == 0 && portCount == 1;
    // Recorded before the selection check, so refused writes show up too.
    g_state.writes.push_back(data[0]);
    if (!control->selected) {
        return 0xE0000001u;
    }
    return g_state.writeResult;
}

void AdxInstantDoCtrlDispose(AdxInstantDoCtrl* control) {
    ++g_state.doDisposed;
    delete control;
}

#endif

}  // extern "C"
