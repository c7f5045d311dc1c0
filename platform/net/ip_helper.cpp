/*
 * Builds the Win32 address table in the caller's buffer, either from the system's interfaces or
 * from the list DriveIpAddresses has set. A caller normally asks twice: the first call, with a
 * null table or too small a size, learns the bytes needed, and the second fills the buffer. The
 * addresses can change between the two, so the second call can ask for more again.
 */
#include "platform/net/ip_helper.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/net/bsd.h"
#include "platform/net/winsock.h"
#include "platform/win32/errors.h"

namespace nubrix::net {

namespace {

std::mutex g_driveMutex;
// An empty optional means not driven; an empty vector inside it means a machine without addresses.
std::optional<std::vector<DWORD>> g_drivenAddresses;  // guarded by g_driveMutex

DWORD ListAddresses(std::vector<bsd::Ipv4Interface>* interfaces) {
    {
        std::lock_guard lock(g_driveMutex);
        if (g_drivenAddresses) {
            interfaces->clear();
            for (DWORD address : *g_drivenAddresses) {
                interfaces->push_back(bsd::Ipv4Interface{htonl(address), 0, 1});
            }
            return ERROR_SUCCESS;
        }
    }
    return bsd::ListIpv4Interfaces(interfaces);
}

// With a 4-byte DWORD a row takes 24 bytes and the rows start at offset 4: three rows need 4 + 72
// = 76 bytes, and no rows still need 28, the size of the declared struct.
ULONG TableBytes(std::size_t rows) {
    return static_cast<ULONG>(std::max(
        sizeof(MIB_IPADDRTABLE), offsetof(MIB_IPADDRTABLE, table) + rows * sizeof(MIB_IPADDRROW)));
}

}  // namespace

DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL order) {
    if (size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<bsd::Ipv4Interface> interfaces;
    const DWORD error = ListAddresses(&interfaces);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    const ULONG needed = TableBytes(interfaces.size());
    if (table == nullptr || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (order) {
        std::stable_sort(interfaces.begin(), interfaces.end(),
                         [](const bsd::Ipv4Interface& a, const bsd::Ipv4Interface& b) {
                             return ntohl(a.address) < ntohl(b.address);
                         });
    }
    // Row by row into the caller's bytes: the table is longer than its declared array.
    auto* bytes = reinterpret_cast<unsigned char*>(table);
    const DWORD count = static_cast<DWORD>(interfaces.size());
    std::memcpy(bytes + offsetof(MIB_IPADDRTABLE, dwNumEntries), &count, sizeof(count));
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        MIB_IPADDRROW row{};
        row.dwAddr = interfaces[i].address;
        row.dwIndex = interfaces[i].index;
        row.dwMask = interfaces[i].mask;
        std::memcpy(bytes + offsetof(MIB_IPADDRTABLE, table) + i * sizeof(MIB_IPADDRROW), &row,
                    sizeof(row));
    }
    return ERROR_SUCCESS;
}

void DriveIpAddresses(const std::vector<DWORD>& hostOrderAddresses) {
    std::lock_guard lock(g_driveMutex);
    g_drivenAddresses = hostOrderAddresses;
}

void ReleaseIpAddresses() {
    std::lock_guard lock(g_driveMutex);
    g_drivenAddresses.reset();
}

}  // namespace nubrix::net
