// The runtime's 42 entry points, one pointer each, in the order they are bound: the
// eight of libsrlmt, the thirty of libdxxmt, the four of libecmt.
#pragma once

#include "platform/dialogic/dialogic_types.h"

// Holds the typed function pointers through which the voice runtime is called, filled by looking
// up each field's name in its library. The lookup casts without checking, so a signature here must
// match the library's real one or the call itself goes wrong. Calls that take a mode either block
// or return at once and report their end as an event, which sr_waitevt collects and the sr_getevt
// calls describe.
struct DialogicEntryPoints {
    // libsrlmt
    long (*SRLGetSubDevicesOnVirtualBoard)(char* boardName, int* count, SRLDEVICEINFO* devices);
    int (*sr_getboardcnt)(char* className, int* count);
    long (*sr_waitevt)(long timeout);
    // For a TDX_CST event the data is a DX_CST.
    void* (*sr_getevtdatap)(long eventHandle);
    long (*sr_getevttype)(long eventHandle);
    long (*sr_getevtdev)(long eventHandle);
    const char* (*ATDV_ERRMSGP)(long device);
    long (*ATDV_LASTERR)(long device);
    // libdxxmt
    int (*dx_open)(const char* name, int flags);
    int (*dx_close)(int device);
    int (*dx_setuio)(DX_UIO routines);
    // Takes a size code, not a number of bytes.
    int (*dx_setchxfercnt)(int device, int bufferSizeCode);
    int (*dx_getctinfo)(int device, CT_DEVINFO* info);
    int (*dx_setevtmsk)(int device, unsigned int mask);
    int (*dx_setparm)(int device, unsigned long parameter, void* value);
    int (*dx_setsvmt)(int device, unsigned short tableType, SV_VMT* table, unsigned short flags);
    int (*dx_getparm)(int device, unsigned long parameter, void* value);
    int (*dx_clrdigbuf)(int device);
    // The transfers form a list whose last entry carries IO_EOT.
    int (*dx_playiottdata)(int device, DX_IOTT* transfers, DV_TPT* terminations, DX_XPB* format,
                           unsigned short mode);
    int (*dx_stopch)(int device, unsigned short mode);
    int (*dx_sethook)(int device, int hookState, unsigned short mode);
    // Call it before setting single fields, so that the others keep the runtime's defaults.
    void (*dx_clrcap)(DX_CAP* parameters);
    int (*dx_chgfreq)(int tone, int frequency1, int deviation1, int frequency2, int deviation2);
    int (*dx_chgdur)(int tone, int onTime, int onDeviation, int offTime, int offDeviation);
    int (*dx_chgrepcnt)(int tone, int repetitions);
    int (*dx_deltones)(int device);
    // Changes made with the dx_chg calls take effect for call progress only once this has run,
    // after dx_deltones.
    int (*dx_initcallp)(int device);
    // EV_ASYNC | DX_CALLP, 0x8001, dials with call progress in the background.
    int (*dx_dial)(int device, const char* digits, DX_CAP* parameters, unsigned short mode);
    int (*dx_fileopen)(const char* path, int flags, int mode);
    int (*dx_fileclose)(int handle);
    int (*dx_setdigtyp)(int device, unsigned short digitMask);
    int (*dx_gtcallid)(int device, unsigned char* callerId);
    int (*dx_getfeaturelist)(int device, FEATURE_TABLE* features);
    long (*ATDX_HOOKST)(int device);
    long (*ATDX_CPTERM)(int device);
    long (*ATDX_CONNTYPE)(int device);
    long (*ATDX_STATE)(int device);
    long (*ATDX_TERMMSK)(int device);
    // libecmt
    int (*ec_setparm)(int device, unsigned long parameter, void* value);
    int (*ec_stream)(int device, DV_TPT* terminations, DX_XPB* format, EcStreamCallback callback,
                     unsigned short mode);
    int (*ec_stopch)(int device, int direction, unsigned short mode);
    long (*ATEC_TERMMSK)(int device);
};
