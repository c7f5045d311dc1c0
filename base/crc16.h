// CRC-16/ARC (reflected polynomial 0xA001, no final XOR), the checksum of the audio
// datagrams. Runs on the audio threads for every datagram: no allocation, no lock.
#pragma once

#include "platform/win32/types.h"

// With length 0 the result is initial. Every caller starts from 0.
WORD Crc16(WORD initial, const BYTE* data, DWORD length);

// The same checksum one bit at a time: the reference the table-driven form must match.
WORD Crc16Bitwise(WORD initial, const BYTE* data, DWORD length);
