// libdxxmt.so of the fake runtime: the voice channel entry points.
#include <type_traits>

#include "platform/dialogic/dialogic_entry_points.h"
#include "tests/fakes/dialogic/fake_entries.h"

namespace entry = fake_dialogic::entry;

extern "C" {

// Exports the voice channel calls under their C names and passes each one, arguments and result
// unchanged, to the function of the same name in fake_dialogic::entry. No state is kept here, so
// what one call leaves for the next lives behind those entry functions. The assertions at the end
// hold each export to the pointer type that DialogicEntryPoints declares for it.
int dx_open(const char* name, int flags) {
    return entry::dx_open(name, flags);
}
int dx_close(int device) {
    return entry::dx_close(device);
}
int dx_setuio(DX_UIO routines) {
    return entry::dx_setuio(routines);
}
int dx_setchxfercnt(int device, int bufferSizeCode) {
    return entry::dx_setchxfercnt(device, bufferSizeCode);
}
int dx_getctinfo(int device, CT_DEVINFO* info) {
    return entry::dx_getctinfo(device, info);
}
int dx_setevtmsk(int device, unsigned int mask) {
    return entry::dx_setevtmsk(device, mask);
}
int dx_setparm(int device, unsigned long parameter, void* value) {
    return entry::dx_setparm(device, parameter, value);
}
int dx_setsvmt(int device, unsigned short tableType, SV_VMT* table, unsigned short flags) {
    return entry::dx_setsvmt(device, tableType, table, flags);
}
int dx_getparm(int device, unsigned long parameter, void* value) {
    return entry::dx_getparm(device, parameter, value);
}
int dx_clrdigbuf(int device) {
    return entry::dx_clrdigbuf(device);
}
// The transfer, termination and format pointers go on as they came, with nothing copied or checked
// here, so any rule on null or on how long they must live is set by the entry function.
int dx_playiottdata(int device, DX_IOTT* transfers, DV_TPT* terminations, DX_XPB* format,
                    unsigned short mode) {
    return entry::dx_playiottdata(device, transfers, terminations, format, mode);
}
int dx_stopch(int device, unsigned short mode) {
    return entry::dx_stopch(device, mode);
}
int dx_sethook(int device, int hookState, unsigned short mode) {
    return entry::dx_sethook(device, hookState, mode);
}
void dx_clrcap(DX_CAP* parameters) {
    entry::dx_clrcap(parameters);
}
// All five arguments are ints, so neither the compiler nor the signature check below would notice
// two of them swapped. Keep the order of each frequency followed by its own deviation.
int dx_chgfreq(int tone, int frequency1, int deviation1, int frequency2, int deviation2) {
    return entry::dx_chgfreq(tone, frequency1, deviation1, frequency2, deviation2);
}
// The same caution applies here: each time is followed by its deviation, on before off.
int dx_chgdur(int tone, int onTime, int onDeviation, int offTime, int offDeviation) {
    return entry::dx_chgdur(tone, onTime, onDeviation, offTime, offDeviation);
}
int dx_chgrepcnt(int tone, int repetitions) {
    return entry::dx_chgrepcnt(tone, repetitions);
}
int dx_deltones(int device) {
    return entry::dx_deltones(device);
}
int dx_initcallp(int device) {
    return entry::dx_initcallp(device);
}
int dx_dial(int device, const char* digits, DX_CAP* parameters, unsigned short mode) {
    return entry::dx_dial(device, digits, parameters, mode);
}
int dx_fileopen(const char* path, int flags, int mode) {
    return entry::dx_fileopen(path, flags, mode);
}
int dx_fileclose(int handle) {
    return entry::dx_fileclose(handle);
}
int dx_setdigtyp(int device, unsigned short digitMask) {
    return entry::dx_setdigtyp(device, digitMask);
}
// No buffer length is passed, so the caller must supply enough room for whatever the entry
// function writes.
int dx_gtcallid(int device, unsigned char* callerId) {
    return entry::dx_gtcallid(device, callerId);
}
int dx_getfeaturelist(int device, FEATURE_TABLE* features) {
    return entry::dx_getfeaturelist(device, features);
}
long ATDX_HOOKST(int device) {
    return entry::ATDX_HOOKST(device);
}
long ATDX_CPTERM(int device) {
    return entry::ATDX_CPTERM(device);
}
long ATDX_CONNTYPE(int device) {
    return entry::ATDX_CONNTYPE(device);
}
long ATDX_STATE(int device) {
    return entry::ATDX_STATE(device);
}
long ATDX_TERMMSK(int device) {
    return entry::ATDX_TERMMSK(device);
}

}  // extern "C"

// An extern "C" symbol carries no parameter types, so a mismatch with the bound pointer would not
// show up in the name. This compares the two types at compile time: if dx_close returned long
// while the member pointed to a function returning int, the build would stop. The leading :: picks
// the exported function, not the one in entry.
#define SAME_AS_BOUND(name) \
    static_assert(std::is_same_v<decltype(&::name), decltype(DialogicEntryPoints::name)>)
// The list is kept by hand, so a new export is checked only once it gets its own line here.
SAME_AS_BOUND(dx_open);
SAME_AS_BOUND(dx_close);
SAME_AS_BOUND(dx_setuio);
SAME_AS_BOUND(dx_setchxfercnt);
SAME_AS_BOUND(dx_getctinfo);
SAME_AS_BOUND(dx_setevtmsk);
SAME_AS_BOUND(dx_setparm);
SAME_AS_BOUND(dx_setsvmt);
SAME_AS_BOUND(dx_getparm);
SAME_AS_BOUND(dx_clrdigbuf);
SAME_AS_BOUND(dx_playiottdata);
SAME_AS_BOUND(dx_stopch);
SAME_AS_BOUND(dx_sethook);
SAME_AS_BOUND(dx_clrcap);
SAME_AS_BOUND(dx_chgfreq);
SAME_AS_BOUND(dx_chgdur);
SAME_AS_BOUND(dx_chgrepcnt);
SAME_AS_BOUND(dx_deltones);
SAME_AS_BOUND(dx_initcallp);
SAME_AS_BOUND(dx_dial);
SAME_AS_BOUND(dx_fileopen);
SAME_AS_BOUND(dx_fileclose);
SAME_AS_BOUND(dx_setdigtyp);
SAME_AS_BOUND(dx_gtcallid);
SAME_AS_BOUND(dx_getfeaturelist);
SAME_AS_BOUND(ATDX_HOOKST);
SAME_AS_BOUND(ATDX_CPTERM);
SAME_AS_BOUND(ATDX_CONNTYPE);
SAME_AS_BOUND(ATDX_STATE);
SAME_AS_BOUND(ATDX_TERMMSK);
