/*
 * Reads the machine's IPv4 address table and checks its size protocol, contents and order. The
 * reading helper asks for the size, tries one byte too few, then reads the rows and returns them
 * in host order, so the tests compare plain numbers. Addresses can be driven for a test and must
 * be released again, or later reads would still see them.
 */
#include "platform/net/ip_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/net/winsock.h"
#include "platform/win32/errors.h"

namespace {

namespace net = nubrix::net;

// Both calls, as the program makes them: the size first, then the rows (host order).
std::vector<DWORD> ReadTable(BOOL order) {
    ULONG size = 0;
    EXPECT_EQ(net::GetIpAddrTable(nullptr, &size, order), ERROR_INSUFFICIENT_BUFFER);
    std::vector<unsigned char> bytes(size);
    auto* table = reinterpret_cast<net::MIB_IPADDRTABLE*>(bytes.data());
    // One byte short must fail and write the needed size back, which is how a caller learns to try
    // again.
    ULONG tooSmall = size - 1;
    EXPECT_EQ(net::GetIpAddrTable(table, &tooSmall, order), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tooSmall, size);
    EXPECT_EQ(net::GetIpAddrTable(table, &size, order), ERROR_SUCCESS);
    DWORD count;
    std::memcpy(&count, bytes.data(), sizeof(count));
    std::vector<DWORD> addresses;
    for (DWORD i = 0; i < count; ++i) {
        net::MIB_IPADDRROW row;
        // Copied out, because the byte buffer holds no row objects.
        std::memcpy(&row, bytes.data() + offsetof(net::MIB_IPADDRTABLE, table) + i * sizeof(row),
                    sizeof(row));
        addresses.push_back(net::ntohl(row.dwAddr));
    }
    return addresses;
}

TEST(NetIpHelperTest, MachineTableHoldsBothLoopbackAddressesOfTheTestNamespace) {
    const std::vector<DWORD> addresses = ReadTable(TRUE);
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x7F000001u), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x7F000002u), addresses.end());
    EXPECT_TRUE(std::is_sorted(addresses.begin(), addresses.end()));
}

TEST(NetIpHelperTest, OrderSortsDrivenAddressesAscending) {
    const std::vector<DWORD> driven = {0xA9FE0307, 0x0A000005, 0x7F000001};  // 169.254.3.7, ...
    net::DriveIpAddresses(driven);
    // Without sorting, the rows keep the order in which they were driven.
    EXPECT_EQ(ReadTable(FALSE), driven);
    EXPECT_EQ(ReadTable(TRUE), (std::vector<DWORD>{0x0A000005, 0x7F000001, 0xA9FE0307}));
    net::ReleaseIpAddresses();
}

TEST(NetIpHelperTest, NoSizeIsAnInvalidParameter) {
    EXPECT_EQ(net::GetIpAddrTable(nullptr, nullptr, TRUE), ERROR_INVALID_PARAMETER);
}

}  // namespace
