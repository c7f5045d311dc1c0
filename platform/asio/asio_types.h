// The ASIO data types, values and callbacks that hosts and drivers exchange through
// this layer's call table (asio_driver_abi.h). Plain C layout: drivers are shared
// libraries built against this header, so these structures are the drivers' ABI.
#pragma once

#include <cstdint>

using ASIOLong = std::int32_t;  // "long" of the Windows ABI: always 32 bits here
using ASIOBool = std::int32_t;
constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

using ASIOSampleRate = double;
using ASIOSamples = std::int64_t;    // sample frames since the driver started
using ASIOTimeStamp = std::int64_t;  // system time in nanoseconds

using ASIOError = ASIOLong;
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;  // answer to a future call that is supported
constexpr ASIOError ASE_NotPresent = -1000;    // no driver, or the call is not supported
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

using ASIOSampleType = ASIOLong;
enum : ASIOSampleType {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,  // packed, 3 bytes a sample
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    // 32-bit containers holding fewer significant bits, right-aligned
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,  // packed, 3 bytes a sample
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
};

// Selectors of the message callback.
enum : ASIOLong {
    kAsioSelectorSupported = 1,  // value: the selector asked about
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,  // the driver needs the host to exit and load it again
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioMMCCommand = 9,
    kAsioSupportsInputMonitor = 10,
};

struct ASIODriverInfo {
    ASIOLong asioVersion;    // in: the host's ASIO version
    ASIOLong driverVersion;  // out
    char name[32];           // out
    char errorMessage[124];  // out
    // in: the driver's settings (a NubrixAsioDriverSettings, valid during init only)
    void* sysRef;
};

struct ASIOBufferInfo {
    ASIOBool isInput;     // in
    ASIOLong channelNum;  // in
    void* buffers[2];     // out: the two half-buffers
};

struct ASIOChannelInfo {
    ASIOLong channel;       // in
    ASIOBool isInput;       // in
    ASIOBool isActive;      // out
    ASIOLong channelGroup;  // out
    ASIOSampleType type;    // out
    char name[32];          // out
};

enum : std::uint32_t {
    kSystemTimeValid = 1,
    kSamplePositionValid = 2,
    kSampleRateValid = 4,
};

struct AsioTimeInfo {
    double speed;  // 1.0 is normal speed
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
};

struct ASIOTime {
    AsioTimeInfo timeInfo;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(ASIOLong doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sampleRate);
    ASIOLong (*asioMessage)(ASIOLong selector, ASIOLong value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, ASIOLong doubleBufferIndex,
                                      ASIOBool directProcess);
};
