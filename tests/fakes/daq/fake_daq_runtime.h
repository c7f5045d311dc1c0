// A DAQ runtime for the logic tests: one USB-4761-like module behind the runtime's
// digital I/O calls. The test opens the same library itself and takes this state
// through NubrixFakeDaqState, setting the input port and the calls' results and
// reading back what the program selected and wrote.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/daq/biodaq_abi.h"

struct FakeDaqState {
    // Script.
    std::uint8_t inputPort = 0;  // what port 0 reads
    AdxErrorCode diSelectResult = 0;
    AdxErrorCode doSelectResult = 0;
    AdxErrorCode readResult = 0;
    AdxErrorCode writeResult = 0;
    // The value a failed read leaves in the caller's buffer.
    std::uint8_t failedReadScribble = 0xA5;

    // Record.
    int diCreated = 0;
    int doCreated = 0;
    int diDisposed = 0;
    int doDisposed = 0;
    int reads = 0;
    std::vector<AdxDeviceInformation> diSelected;
    std::vector<AdxDeviceInformation> doSelected;
    std::vector<std::uint8_t> writes;  // port 0 of each write, failed ones included
    bool portRangeOk = true;           // every transfer asked for port 0 only

    void Reset() { *this = FakeDaqState(); }
};

#define NUBRIX_FAKE_DAQ_STATE "NubrixFakeDaqState"
extern "C" {
using NubrixFakeDaqStateFunction = FakeDaqState* (*)();
}
