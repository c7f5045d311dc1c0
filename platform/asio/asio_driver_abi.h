// What an ASIO driver library exports: one C entry point, NubrixAsioGetDriver, that
// returns the driver's call table. The host layer loads the library named by the
// driver's registry entry and calls the driver only through this table; a driver
// serves one host at a time. Every call comes from the host's control thread except
// getSamplePosition and outputReady, which the host also calls inside a buffer switch.
#pragma once

#include <cstdint>

#include "platform/asio/asio_types.h"

// The driver's own settings: the values under its registry key. The host layer passes
// it in ASIODriverInfo::sysRef to init; it is valid during that call only.
struct NubrixAsioDriverSettings {
    void* context;
    // True (1) with *value set when the driver's key holds the DWORD value name.
    int (*queryDword)(void* context, const char* name, std::uint32_t* value);
    // True (1) with the text in buffer (size bytes, terminator included) when the key
    // holds the REG_SZ value name and it fits.
    int (*queryString)(void* context, const char* name, char* buffer, std::uint32_t size);
};

constexpr std::uint32_t kNubrixAsioAbiVersion = 1;

struct NubrixAsioDriverTable {
    std::uint32_t size;     // sizeof(NubrixAsioDriverTable) as the driver was built
    std::uint32_t version;  // kNubrixAsioAbiVersion
    ASIOError (*init)(ASIODriverInfo* info);
    ASIOError (*exit)();
    ASIOError (*start)();
    ASIOError (*stop)();
    ASIOError (*getChannels)(ASIOLong* inputs, ASIOLong* outputs);
    ASIOError (*getLatencies)(ASIOLong* input, ASIOLong* output);
    ASIOError (*getBufferSize)(ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred,
                               ASIOLong* granularity);
    ASIOError (*canSampleRate)(ASIOSampleRate rate);
    ASIOError (*getSampleRate)(ASIOSampleRate* rate);
    ASIOError (*setSampleRate)(ASIOSampleRate rate);
    ASIOError (*getSamplePosition)(ASIOSamples* position, ASIOTimeStamp* systemTime);
    ASIOError (*getChannelInfo)(ASIOChannelInfo* info);
    // The callbacks stay valid until disposeBuffers; buffers live until then too.
    ASIOError (*createBuffers)(ASIOBufferInfo* infos, ASIOLong count, ASIOLong bufferSize,
                               const ASIOCallbacks* callbacks);
    ASIOError (*disposeBuffers)();
    // ASE_OK when the driver wants it after each buffer switch; ASE_NotPresent otherwise.
    ASIOError (*outputReady)();
};

#define NUBRIX_ASIO_ENTRY_POINT "NubrixAsioGetDriver"
extern "C" {
using NubrixAsioGetDriverFunction = const NubrixAsioDriverTable* (*)();
}
