// AES in counter mode over one audio payload (Crypto++). Every payload's key stream
// starts at the same counter block: byte i is XORed with byte i % 16 of
// AES(key, counter + i / 16), the counter a 128-bit big-endian number. Counter mode
// pads nothing, so the output has the input's length.
#pragma once

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstddef>
#include <cstdint>

using PayloadCipher = CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption;

inline constexpr std::size_t kPayloadCounterBytes = 16;
inline constexpr std::size_t kPayloadKeyBytes = 32;

// Mode 1 is AES-128 with the key's first 16 bytes; every other non-zero mode AES-256.
constexpr std::size_t PayloadKeyLength(std::uint8_t mode) {
    return mode == 1 ? 16 : kPayloadKeyBytes;
}

// Keys the cipher with keyLength bytes of key (16 or 32) at the counter block. Set-up
// only: it allocates.
void KeyPayloadCipher(PayloadCipher* cipher, const std::uint8_t* key, std::size_t keyLength,
                      const std::uint8_t* counter);

// Restarts the key stream at the counter block, then transforms n bytes of in into
// out (which may be in itself). The same bytes as keying the cipher afresh for the
// payload, without the key schedule and without allocating.
void ApplyPayloadCipher(PayloadCipher* cipher, const std::uint8_t* counter, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t n);
