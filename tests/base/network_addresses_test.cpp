/*
 * Feeds chosen machine addresses to the address functions and checks the table they build, the
 * primary address they pick and the hosts they resolve. The table tests need a fixed order:
 * net::DriveIpAddresses sets what the system reports, QueryNetworkCardIpAddresses rebuilds the
 * table from it, and the getters then read that table. The ResolveHostAddress tests drive nothing
 * and check the return code together with the output buffer.
 */
#include "base/network_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/ip_helper.h"

namespace {

namespace net = nubrix::net;

class LocalIpAddressesTest : public ::testing::Test {
protected:
    void TearDown() override { net::ReleaseIpAddresses(); }
};

struct TableCase {
    const char* name;
    std::vector<DWORD> machine;  // host order, in the order the system lists them
    std::vector<std::string> table;
    const char* primary;  // null: none
};

std::vector<DWORD> Twelve() {
    std::vector<DWORD> addresses;
    for (DWORD last = 12; last >= 1; --last) {
        addresses.push_back(0x0A000000 | last);  // 10.0.0.12 down to 10.0.0.1
    }
    return addresses;
}

const TableCase kTables[] = {
    {"LoopbackLeftOutLinkLocalKept",
     {0x0A000005, 0x7F000001, 0xA9FE0307},
     {"10.0.0.5", "169.254.3.7"},
     "10.0.0.5"},
    {"OnlyLinkLocal", {0xA9FE0307}, {"169.254.3.7"}, nullptr},
    {"LinkLocalTextInsideAnotherAddress",
     {0xC0A80114, 0x0AA9FE01},
     {"10.169.254.1", "192.168.1.20"},
     "192.168.1.20"},
    {"AnyAddressLeftOut", {0x00000000, 0x7F000001}, {}, nullptr},
    {"MoreThanEightKeepsTheFirstEightInOrder",
     Twelve(),
     {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
      "10.0.0.8"},
     "10.0.0.1"},
};

class LocalIpTableTest : public LocalIpAddressesTest,
                         public ::testing::WithParamInterface<TableCase> {};

TEST_P(LocalIpTableTest, TableAndPrimaryAddress) {
    net::DriveIpAddresses(GetParam().machine);
    QueryNetworkCardIpAddresses();
    std::vector<std::string> table;
    for (int i = 0; i < GetLocalIpAddressCount(); ++i) {
        table.emplace_back(GetLocalIpAddress(i));
    }
    EXPECT_EQ(table, GetParam().table);

    // The preset text shows that a call returning false leaves the buffer alone.
    char primary[kLocalIpAddressChars] = "untouched";
    EXPECT_EQ(GetPrimaryLocalIpAddress(primary, sizeof(primary)), GetParam().primary != nullptr);
    EXPECT_STREQ(primary, GetParam().primary != nullptr ? GetParam().primary : "untouched");
}

INSTANTIATE_TEST_SUITE_P(Machines, LocalIpTableTest, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalIpAddressesTest, PrimaryAddressIsCutToTheBuffer) {
    net::DriveIpAddresses({0xC0A864C8});  // 192.168.100.200
    QueryNetworkCardIpAddresses();
    char primary[8];
    ASSERT_TRUE(GetPrimaryLocalIpAddress(primary, sizeof(primary)));
    EXPECT_STREQ(primary, "192.168");
}

TEST_F(LocalIpAddressesTest, SecondLoopbackOfTheTestNamespaceIsLocalButTheFirstNeverIs) {
    EXPECT_TRUE(IsLocalIpAddress("127.0.0.2"));
    EXPECT_FALSE(IsLocalIpAddress("127.0.0.1"));
    EXPECT_FALSE(IsLocalIpAddress("127.0.0.02"));  // the text must match exactly
}

TEST_F(LocalIpAddressesTest, IsLocalIpAddressQueriesTheMachineAgain) {
    net::DriveIpAddresses({0x0A000005});
    QueryNetworkCardIpAddresses();
    net::DriveIpAddresses({0x0A000006});
    EXPECT_TRUE(IsLocalIpAddress("10.0.0.6"));
    EXPECT_FALSE(IsLocalIpAddress("10.0.0.5"));
}

struct ResolveCase {
    const char* name;
    const char* host;
    const char* expected;
};

// The top-level domain .invalid is reserved and does not resolve, so a result of 0 with
// 1nvalid.invalid copied shows that no lookup decided it.
const ResolveCase kResolves[] = {
    {"DottedAddressIsCopied", "192.168.1.10", "192.168.1.10"},
    {"EmptyTextIsCopied", "", ""},
    {"TextStartingWithADigitIsNotLookedUp", "1nvalid.invalid", "1nvalid.invalid"},
    {"LocalhostIsLookedUp", "localhost", "127.0.0.1"},
};

class ResolveHostAddressTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveHostAddressTest, GivesTheDottedAddress) {
    char out[50] = "untouched";
    EXPECT_EQ(ResolveHostAddress(GetParam().host, out, sizeof(out)), 0);
    EXPECT_STREQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ResolveHostAddressTest, ::testing::ValuesIn(kResolves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveHostAddressFailureTest, NameThatDoesNotResolveGivesTheResolverErrorAndLeavesOut) {
    char out[50] = "untouched";
    EXPECT_NE(ResolveHostAddress("nubrix-test.invalid", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "untouched");
}

}  // namespace
