/*
 * Computes the same CRC in two ways: eight bytes a round through tables built at compile time, and
 * bit by bit without a table. Both take the running CRC as their start value and return it
 * unaltered, so data can be processed in pieces by passing each result on as the next initial
 * value.
 */
#include "base/crc16.h"

#include <array>

namespace {

constexpr WORD kPolynomial = 0xA001;
constexpr int kSlices = 8;

using Table = std::array<std::array<WORD, 256>, kSlices>;

// Slice 0 is the usual byte table; slice k advances a byte's CRC over k more zero
// bytes, so eight bytes are folded in with eight independent look-ups.
constexpr Table MakeTables() {
    Table tables{};
    for (int value = 0; value < 256; ++value) {
        WORD crc = static_cast<WORD>(value);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<WORD>((crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1);
        }
        tables[0][value] = crc;
    }
    for (int slice = 1; slice < kSlices; ++slice) {
        for (int value = 0; value < 256; ++value) {
            const WORD previous = tables[slice - 1][value];
            // One more zero byte: the low byte of the previous CRC goes through slice 0 and the
            // high byte moves down.
            tables[slice][value] = static_cast<WORD>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}

constexpr Table kTables = MakeTables();

}  // namespace

WORD Crc16(WORD initial, const BYTE* data, DWORD length) {
    WORD crc = initial;
    while (length >= kSlices) {
        // The CRC is 16 bits wide, so it mixes with the first two bytes only. data[0] has seven
        // bytes after it in the round and takes slice 7; data[7] has none and takes slice 0.
        crc = static_cast<WORD>(kTables[7][(data[0] ^ crc) & 0xFF] ^
                                kTables[6][(data[1] ^ (crc >> 8)) & 0xFF] ^ kTables[5][data[2]] ^
                                kTables[4][data[3]] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^
                                kTables[1][data[6]] ^ kTables[0][data[7]]);
        data += kSlices;
        length -= kSlices;
    }
    // The remaining 0 to 7 bytes: a length of 20 takes two rounds above and four steps here.
    while (length-- > 0) {
        crc = static_cast<WORD>((crc >> 8) ^ kTables[0][(crc ^ *data++) & 0xFF]);
    }
    return crc;
}

WORD Crc16Bitwise(WORD initial, const BYTE* data, DWORD length) {
    WORD crc = initial;
    for (DWORD i = 0; i < length; ++i) {
        BYTE byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            WORD next = static_cast<WORD>(crc >> 1);
            if (((crc ^ byte) & 1) != 0) {
                next ^= kPolynomial;
            }
            crc = next;
            byte >>= 1;
        }
    }
    return crc;
}
