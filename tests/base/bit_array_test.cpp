#include "base/bit_array.h"

#include <gtest/gtest.h>

namespace {

TEST(BitArrayTest, AllClearFollowsSetAndClear) {
    CBitArray bits(200);
    EXPECT_TRUE(bits.IsAllClear());

    bits.SetBit(200);  // out of range
    EXPECT_TRUE(bits.IsAllClear());

    bits.SetBit(7);
    EXPECT_FALSE(bits.IsAllClear());
    bits.ClearBit(7);
    EXPECT_TRUE(bits.IsAllClear());  // found by a scan
}

TEST(BitArrayTest, ScanFindsBitsLeftInOtherBytes) {
    CBitArray bits(200);
    bits.SetBit(8);
    bits.SetBit(199);
    bits.ClearBit(8);
    EXPECT_FALSE(bits.IsAllClear());
    bits.ClearBit(199);
    EXPECT_TRUE(bits.IsAllClear());

    bits.SetBit(0);
    bits.ClearBit(1);  // a bit that was never set leaves bit 0 alone
    EXPECT_FALSE(bits.IsAllClear());
    bits.ClearBit(200);  // out of range
    EXPECT_FALSE(bits.IsAllClear());
}

TEST(BitArrayTest, EmptySetIgnoresEveryIndex) {
    CBitArray bits(0);
    bits.SetBit(0);
    bits.ClearBit(0);
    EXPECT_TRUE(bits.IsAllClear());
}

}  // namespace
