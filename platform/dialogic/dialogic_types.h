// The Dialogic System Release voice runtime as this program calls it: the structures it
// reads or fills, its constants and its event codes, declared here from the runtime's
// documented behaviour. Only what the telephone channels use is declared.
#pragma once

#include <cstdint>

// One sub-device of a board, as SRLGetSubDevicesOnVirtualBoard lists it.
struct SRLDEVICEINFO {
    char szDevName[16];
};

// Device information of dx_getctinfo.
struct CT_DEVINFO {
    unsigned long ct_prodid;
    unsigned char ct_devfamily;
    unsigned char ct_devmode;
    unsigned char ct_nettype;
    unsigned char ct_busmode;
    unsigned char ct_busencoding;
    unsigned char ct_rfu[7];
};

// The routines dx_setuio installs for plays whose transfer entry is of type IO_UIO; the
// runtime passes the entry's file handle.
struct DX_UIO {
    int (*u_read)(int fd, char* buffer, unsigned count);
    int (*u_write)(int fd, char* buffer, unsigned count);
    long (*u_seek)(int fd, long offset, int origin);
};

// I/O transfer table entry of dx_playiottdata.
struct DX_IOTT {
    unsigned short io_type;
    unsigned short rfu;
    int io_fhandle;
    char* io_bufp;
    unsigned long io_offset;
    long io_length;
    DX_IOTT* io_nextp;
    DX_IOTT* io_prevp;
};

// Termination parameter entry; entries of type IO_CONT are followed by the next one.
struct DV_TPT {
    unsigned short tp_type;
    unsigned short tp_termno;
    unsigned short tp_length;
    unsigned short tp_flags;
    unsigned short tp_data;
    unsigned short rfu;
    DV_TPT* tp_nextp;
};

// Transfer parameter block: the audio format of a play or a stream.
struct DX_XPB {
    unsigned short wFileFormat;
    unsigned short wDataFormat;
    unsigned long nSamplesPerSec;
    unsigned short wBitsPerSample;
};

// Call-progress parameter block: 56 16-bit fields, addressed by byte offset.
struct DX_CAP {
    unsigned short ca_fields[56];
};

// Data of a call-status event.
struct DX_CST {
    unsigned short cst_event;
    unsigned short cst_data;
};

struct SV_VMT;         // volume table; only the default table is ever asked for
struct FEATURE_TABLE;  // feature list; bound but never asked for

// Modes.
constexpr unsigned short EV_SYNC = 0x0000;
constexpr unsigned short EV_ASYNC = 0x8000;
constexpr unsigned short DX_CALLP = 0x0001;  // with EV_ASYNC: dial with call progress
constexpr unsigned short EC_STREAM_ASYNC = 0x9000;

// The runtime's own device for the event and error calls.
constexpr long SRL_DEVICE = 0;
constexpr long SR_WAIT_FOREVER = -1;

// Hook states.
constexpr int DX_ONHOOK = 0;
constexpr int DX_OFFHOOK = 1;

// Event types.
constexpr long TDX_PLAY = 0x81;
constexpr long TDX_DIAL = 0x84;
constexpr long TDX_CALLP = 0x85;
constexpr long TDX_CST = 0x86;
constexpr long TDX_SETHOOK = 0x87;
constexpr long TDX_ERROR = 0x89;
constexpr long TEC_STREAM = 0xE0;
constexpr long TEC_STREAM_END = 0xE1;

// Call-status codes (DX_CST::cst_event).
constexpr unsigned short DE_RINGS = 1;
constexpr unsigned short DE_LCOFF = 5;
constexpr unsigned short DE_RNGOFF = 7;
constexpr unsigned short DE_LCREV = 13;

// Call-progress results (ATDX_CPTERM).
constexpr long CR_BUSY = 7;
constexpr long CR_NOANS = 8;
constexpr long CR_NORB = 9;
constexpr long CR_CNCT = 10;
constexpr long CR_CEPT = 11;
constexpr long CR_STOPD = 12;
constexpr long CR_NODIALTONE = 17;
constexpr long CR_FAXTONE = 18;
constexpr long CR_ERROR = 256;

// Connection kinds (ATDX_CONNTYPE).
constexpr long CON_CAD = 1;
constexpr long CON_LPC = 2;
constexpr long CON_PVD = 3;
constexpr long CON_PAMD = 4;

// Termination masks (ATDX_TERMMSK, ATEC_TERMMSK).
constexpr long TM_NORMTERM = 0;
constexpr long TM_MAXDTMF = 0x1;
constexpr long TM_MAXSIL = 0x2;
constexpr long TM_MAXNOSIL = 0x4;
constexpr long TM_LCOFF = 0x8;
constexpr long TM_MAXTIME = 0x20;
constexpr long TM_USRSTOP = 0x100;
constexpr long TM_EOD = 0x200;
constexpr long TM_BARGEIN = 0x8000;
constexpr long TM_ERROR = 0x80000;

// Error codes (ATDV_LASTERR) and the sub-device list's "more room needed".
constexpr long EDX_SYSTEM = 1;  // an operating-system error: see errno
constexpr long EDX_CLIDINFO = 0x80;
constexpr long EDX_CLIDBLK = 0x81;
constexpr long EDX_CLIDOOA = 0x82;
constexpr long ESR_INSUFBUF = 15;

// Parameters of dx_setparm, dx_getparm and ec_setparm.
constexpr unsigned long DXCH_RINGCNT = 0x28000001;
constexpr unsigned long DXCH_CALLID = 0x20000e04;
constexpr unsigned long DXCH_AUDIOLINEIN = 0x20000e05;
constexpr unsigned long DXCH_BARGEIN = 0x2000021D;
constexpr unsigned long ECCH_NLP = 0x2000021C;
constexpr unsigned long ECCH_XFERBUFFERSIZE = 0x30000005;

// Device families and network types of CT_DEVINFO.
constexpr unsigned char CT_DFDM3 = 5;
constexpr unsigned char CT_NTNONE = 0;
constexpr unsigned char CT_NTT1 = 1;
constexpr unsigned char CT_NTE1 = 2;
constexpr unsigned char CT_NTANALOG = 3;

// Transfer entries and termination entries.
constexpr unsigned short IO_CONT = 0x01;
constexpr unsigned short IO_EOT = 0x04;
constexpr unsigned short IO_UIO = 0x10;
constexpr unsigned short DX_LCOFF = 4;
constexpr unsigned short DX_MAXTIME = 6;

// Transfer formats.
constexpr unsigned short FILE_FORMAT_VOX = 1;
constexpr unsigned short DATA_FORMAT_PCM = 8;
constexpr unsigned long DRT_8KHZ = 0x40;

// dx_setsvmt.
constexpr unsigned short SV_VOLUMETBL = 2;
constexpr unsigned short SV_SETDEFAULT = 0x20;

// ec_stopch: both directions.
constexpr int EC_FULLDUPLEX = 3;

// The data routine of ec_stream.
using EcStreamCallback = int (*)(int device, char* buffer, unsigned count);
