// libsrlmt.so of the fake runtime: the event and device-information entry points.
#include <type_traits>

#include "platform/dialogic/dialogic_entry_points.h"
#include "tests/fakes/dialogic/fake_entries.h"

namespace entry = fake_dialogic::entry;

extern "C" {

// Exports the name with C linkage, so a lookup by plain name finds it. The call inside must keep
// its entry:: qualifier: without it, name lookup would find this global function and the call
// would recurse. The forwards below follow the same rule.
long SRLGetSubDevicesOnVirtualBoard(char* boardName, int* count, SRLDEVICEINFO* devices) {
    return entry::SRLGetSubDevicesOnVirtualBoard(boardName, count, devices);
}
int sr_getboardcnt(char* className, int* count) {
    return entry::sr_getboardcnt(className, count);
}
long sr_waitevt(long timeout) {
    return entry::sr_waitevt(timeout);
}
void* sr_getevtdatap(long eventHandle) {
    return entry::sr_getevtdatap(eventHandle);
}
long sr_getevttype(long eventHandle) {
    return entry::sr_getevttype(eventHandle);
}
long sr_getevtdev(long eventHandle) {
    return entry::sr_getevtdev(eventHandle);
}
const char* ATDV_ERRMSGP(long device) {
    return entry::ATDV_ERRMSGP(device);
}
long ATDV_LASTERR(long device) {
    return entry::ATDV_LASTERR(device);
}

}  // extern "C"

// A C symbol carries no type information, so a signature that drifted from the one the program
// binds would still link or load and then misread its arguments. Comparing the pointer types here
// turns any difference in a parameter or return type into a build error.
#define SAME_AS_BOUND(name) \
    static_assert(std::is_same_v<decltype(&::name), decltype(DialogicEntryPoints::name)>)
SAME_AS_BOUND(SRLGetSubDevicesOnVirtualBoard);
SAME_AS_BOUND(sr_getboardcnt);
SAME_AS_BOUND(sr_waitevt);
SAME_AS_BOUND(sr_getevtdatap);
SAME_AS_BOUND(sr_getevttype);
SAME_AS_BOUND(sr_getevtdev);
SAME_AS_BOUND(ATDV_ERRMSGP);
SAME_AS_BOUND(ATDV_LASTERR);
