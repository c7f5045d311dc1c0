/*
 * Keeps this machine's IPv4 addresses as dotted texts in a global table and answers questions from
 * it. The count and primary-address functions fill the table only if no query has run yet, while
 * IsLocalIpAddress refills it on each call. The globals carry no lock, so callers must keep a
 * query from overlapping other uses.
 */
#include "base/network_addresses.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/debug_print.h"
#include "platform/net/ip_helper.h"
#include "platform/net/winsock.h"
#include "platform/win32/errors.h"

namespace net = nubrix::net;

char g_localIpAddresses[kMaxLocalIpAddresses][kLocalIpAddressChars] = {};
// -1 means that no query has run; 0 is a query that failed or found nothing.
int g_localIpAddressCount = -1;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host order

// The table is longer than its declared array, so rows are read as bytes.
net::MIB_IPADDRROW Row(const std::vector<BYTE>& table, DWORD index) {
    net::MIB_IPADDRROW row;
    std::memcpy(
        &row,
        table.data() + offsetof(net::MIB_IPADDRTABLE, table) + index * sizeof(net::MIB_IPADDRROW),
        sizeof(row));
    return row;
}

void CopyCut(const char* text, char* out, std::size_t outBytes) {
    const std::size_t length = std::min(std::strlen(text), outBytes - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

}  // namespace

void QueryNetworkCardIpAddresses() {
    g_localIpAddressCount = 0;
    ULONG size = 0;
    // Without a buffer the call only reports the size needed; the second call fills the table.
    DWORD result = net::GetIpAddrTable(nullptr, &size, TRUE);
    std::vector<BYTE> table;
    if (result == ERROR_INSUFFICIENT_BUFFER) {
        table.resize(size);
        result =
            net::GetIpAddrTable(reinterpret_cast<net::MIB_IPADDRTABLE*>(table.data()), &size, TRUE);
    }
    if (result != ERROR_SUCCESS) {
        DebugPrint("QueryNetworkCardIpAddresses(): GetIpAddrTable() error: %d", result);
        return;
    }
    DWORD rows;
    std::memcpy(&rows, table.data() + offsetof(net::MIB_IPADDRTABLE, dwNumEntries), sizeof(rows));
    for (DWORD i = 0; i < rows && g_localIpAddressCount < kMaxLocalIpAddresses; ++i) {
        const DWORD address = Row(table, i).dwAddr;
        if (address == 0 || net::ntohl(address) == kLoopback) {
            continue;
        }
        const char* text = net::inet_ntoa(net::in_addr{address});
        if (text == nullptr) {
            DebugPrint("QueryNetworkCardIpAddresses(): inet_ntoa() error");
            continue;
        }
        CopyCut(text, g_localIpAddresses[g_localIpAddressCount], kLocalIpAddressChars);
        ++g_localIpAddressCount;
    }
}

int GetLocalIpAddressCount() {
    if (g_localIpAddressCount == -1) {
        QueryNetworkCardIpAddresses();
    }
    return g_localIpAddressCount;
}

const char* GetLocalIpAddress(int index) {
    // Neither starts a query nor checks the index: call GetLocalIpAddressCount first and stay
    // below its result.
    return g_localIpAddresses[index];
}

bool GetPrimaryLocalIpAddress(char* out, std::uint32_t outBytes) {
    if (g_localIpAddressCount == -1) {
        QueryNetworkCardIpAddresses();
    }
    if (out == nullptr || outBytes == 0) {
        return false;
    }
    for (int i = 0; i < g_localIpAddressCount; ++i) {
        const char* address = g_localIpAddresses[i];
        // 169.254 is the link-local range that a machine assigns itself when it gets no other
        // address.
        if (std::strcmp(address, "127.0.0.1") != 0 && std::strstr(address, "169.254") == nullptr) {
            CopyCut(address, out, outBytes);
            return true;
        }
    }
    return false;
}

bool IsLocalIpAddress(const char* address) {
    // Refreshed first, so that addresses gained or lost since the last query count.
    QueryNetworkCardIpAddresses();
    if (address == nullptr) {
        return false;
    }
    for (int i = 0; i < g_localIpAddressCount; ++i) {
        if (std::strcmp(address, g_localIpAddresses[i]) == 0) {
            return true;
        }
    }
    return false;
}
