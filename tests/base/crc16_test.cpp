/*
 * Checks the table-driven CRC-16 against published check values and against the plain bitwise
 * form, which serves as the reference over pseudo-random data.
 */
#include "base/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using CrcFunction = WORD (*)(WORD, const BYTE*, DWORD);

struct Form {
    const char* name;
    CrcFunction crc;
};
const Form kForms[] = {{"table", &Crc16}, {"bitwise", &Crc16Bitwise}};

const BYTE* Bytes(const char* text) {
    return reinterpret_cast<const BYTE*>(text);
}

TEST(Crc16Test, KnownValuesInBothForms) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        // Starting from 0, these are the well-known results for the reflected polynomial 0xA001.
        // An empty input hands the starting value back unchanged, which is what lets calls be
        // chained.
        EXPECT_EQ(form.crc(0, Bytes("123456789"), 9), 0xBB3D);
        EXPECT_EQ(form.crc(0, Bytes("abc"), 3), 0x9738);
        EXPECT_EQ(form.crc(0x1234, Bytes("x"), 0), 0x1234);
    }
}

TEST(Crc16Test, TableFormMatchesBitwiseFormOverRandomData) {
    std::mt19937 random(20240611);
    // The 16 spare bytes leave room for the largest offset, 7, at the longest length.
    std::vector<BYTE> data(1948 + 16);
    for (auto& byte : data) {
        byte = static_cast<BYTE>(random());
    }
    // Every length up to a few slices, then datagram-sized ones, from odd offsets and
    // starting values, and split into two calls.
    for (DWORD length = 0; length <= 1948; length = length < 40 ? length + 1 : length * 3 / 2) {
        for (DWORD offset : {0u, 1u, 7u}) {
            const WORD initial = static_cast<WORD>(random());
            const BYTE* start = data.data() + offset;
            SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset);
            const WORD expected = Crc16Bitwise(initial, start, length);
            EXPECT_EQ(Crc16(initial, start, length), expected);
            // Feeding the first part's result in as the next starting value must equal one pass
            // over the whole. Lengths below 3 give an empty first part.
            const DWORD split = length / 3;
            EXPECT_EQ(Crc16(Crc16(initial, start, split), start + split, length - split), expected);
        }
    }
    // The growing lengths go from 1531 to 2296 and so step over 1948, which is therefore checked
    // by itself.
    EXPECT_EQ(Crc16(0, data.data(), 1948), Crc16Bitwise(0, data.data(), 1948));
}

}  // namespace
