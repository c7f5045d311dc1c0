// libecmt.so of the fake runtime: the echo-cancelled record stream.
#include <type_traits>

#include "platform/dialogic/dialogic_entry_points.h"
#include "tests/fakes/dialogic/fake_entries.h"

namespace entry = fake_dialogic::entry;

extern "C" {

// Exports the echo-cancelling calls under their C names and hands each to its namesake in
// fake_dialogic::entry, holding no state itself. The stream callback is passed on too, not called
// here.
int ec_setparm(int device, unsigned long parameter, void* value) {
    return entry::ec_setparm(device, parameter, value);
}
int ec_stream(int device, DV_TPT* terminations, DX_XPB* format, EcStreamCallback callback,
              unsigned short mode) {
    return entry::ec_stream(device, terminations, format, callback, mode);
}
int ec_stopch(int device, int direction, unsigned short mode) {
    return entry::ec_stopch(device, direction, mode);
}
long ATEC_TERMMSK(int device) {
    return entry::ATEC_TERMMSK(device);
}

}  // extern "C"

// Stops the build when an export's result or parameter types differ from the matching
// DialogicEntryPoints pointer.
#define SAME_AS_BOUND(name) \
    static_assert(std::is_same_v<decltype(&::name), decltype(DialogicEntryPoints::name)>)
SAME_AS_BOUND(ec_setparm);
SAME_AS_BOUND(ec_stream);
SAME_AS_BOUND(ec_stopch);
SAME_AS_BOUND(ATEC_TERMMSK);
