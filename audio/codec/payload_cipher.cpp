// Runs once per payload on the transmit or the receive thread.
#include "audio/codec/payload_cipher.h"

void ApplyPayloadCipher(PayloadCipher* cipher, const std::uint8_t* key, std::size_t keyLength,
                        const std::uint8_t* counter, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t n) {
    cipher->SetKeyWithIV(key, keyLength, counter, kPayloadCounterBytes);
    if (n != 0) {
        cipher->ProcessData(out, in, n);
    }
}
