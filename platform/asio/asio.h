// The ASIO calls of a host, each on the currently loaded driver (asio_drivers.h).
// With no driver loaded every call answers ASE_NotPresent. ASIOInit hands the driver
// its registry settings; the info's sysRef is overwritten for that.
#pragma once

#include "platform/asio/asio_types.h"

ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(ASIOLong* inputs, ASIOLong* outputs);
ASIOError ASIOGetLatencies(ASIOLong* input, ASIOLong* output);
ASIOError ASIOGetBufferSize(ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred,
                            ASIOLong* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* systemTime);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, ASIOLong count, ASIOLong bufferSize,
                            const ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOOutputReady();
