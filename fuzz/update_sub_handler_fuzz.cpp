// Arbitrary messages into the update part of a server connection, in any of its states
// (0 to 8); ids are folded to 0 to 9, the update part's.
#include "fuzz/session_fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nubrix::fuzz::InitializeSessionFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nubrix::fuzz::RunSessionMessages(
        data, size, [](std::uint8_t b) { return b % 9; },
        [](std::uint16_t id) { return static_cast<std::uint16_t>(id % 10); });
    return 0;
}
