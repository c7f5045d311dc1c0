// The IP Helper address table (GetIpAddrTable) on getifaddrs: one row per IPv4 address
// of the machine's interfaces. Tests can drive the addresses it reports.
#pragma once

#include <vector>

#include "platform/win32/types.h"

namespace nubrix::net {

struct MIB_IPADDRROW {
    DWORD dwAddr;  // network order
    DWORD dwIndex;
    DWORD dwMask;  // network order
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    unsigned short unused1;
    unsigned short wType;
};

constexpr int ANY_SIZE = 1;

// Allocated by the caller with the size GetIpAddrTable asks for; the rows follow on.
struct MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[ANY_SIZE];
};

// Fills table when *size is enough, else gives ERROR_INSUFFICIENT_BUFFER with the bytes
// needed in *size; order sorts the rows by ascending address. 0 or a Win32 error number.
DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL order);

// While driven, the machine's addresses are these (host order), on interface 1.
void DriveIpAddresses(const std::vector<DWORD>& hostOrderAddresses);
void ReleaseIpAddresses();

}  // namespace nubrix::net
