// Arbitrary messages into the login part of a server connection, in any of its states
// (9 to 13); ids 0 to 9 are moved above 9, where the login part takes them.
#include "fuzz/session_fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nubrix::fuzz::InitializeSessionFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nubrix::fuzz::RunSessionMessages(
        data, size, [](std::uint8_t b) { return 9 + b % 5; },
        [](std::uint16_t id) { return static_cast<std::uint16_t>(id <= 9 ? id + 10 : id); });
    return 0;
}
