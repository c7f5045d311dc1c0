// The library's entry point: the call table over the one driver object it holds.
#include "platform/asio/asio_driver_abi.h"
#include "platform/asio/jack_driver/jack_asio_driver.h"

namespace {

// The table's functions take no object, so they all work on this one, and users of the library in
// one process share its state. Its destructor runs Exit when the library is unloaded or the
// process ends normally.
CJackAsioDriver g_driver;

// The entries are matched by position and must follow the order of the struct's fields. The
// lambdas capture nothing, which lets them convert to plain function pointers.
const NubrixAsioDriverTable kTable = {
    sizeof(NubrixAsioDriverTable),
    kNubrixAsioAbiVersion,
    [](ASIODriverInfo* info) { return g_driver.Init(info); },
    [] { return g_driver.Exit(); },
    [] { return g_driver.Start(); },
    [] { return g_driver.Stop(); },
    [](ASIOLong* in, ASIOLong* out) { return g_driver.GetChannels(in, out); },
    [](ASIOLong* in, ASIOLong* out) { return g_driver.GetLatencies(in, out); },
    [](ASIOLong* minimum, ASIOLong* maximum, ASIOLong* preferred, ASIOLong* granularity) {
        return g_driver.GetBufferSize(minimum, maximum, preferred, granularity);
    },
    [](ASIOSampleRate rate) { return g_driver.CanSampleRate(rate); },
    [](ASIOSampleRate* rate) { return g_driver.GetSampleRate(rate); },
    [](ASIOSampleRate rate) { return g_driver.SetSampleRate(rate); },
    [](ASIOSamples* position, ASIOTimeStamp* time) {
        return g_driver.GetSamplePosition(position, time);
    },
    [](ASIOChannelInfo* info) { return g_driver.GetChannelInfo(info); },
    [](ASIOBufferInfo* infos, ASIOLong count, ASIOLong size, const ASIOCallbacks* callbacks) {
        return g_driver.CreateBuffers(infos, count, size, callbacks);
    },
    [] { return g_driver.DisposeBuffers(); },
    // Outputs go to JACK at the end of each switch: no early notice is needed.
    []() -> ASIOError { return ASE_NotPresent; },
};

}  // namespace

// C linkage keeps the name unmangled, and default visibility exports it, so that dlsym can find
// it.
extern "C" __attribute__((visibility("default"))) const NubrixAsioDriverTable*
NubrixAsioGetDriver() {
    return &kTable;
}
