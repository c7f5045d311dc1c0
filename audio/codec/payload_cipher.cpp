// KeyPayloadCipher runs at set-up; ApplyPayloadCipher once per payload on the
// transmit or the receive thread.
#include "audio/codec/payload_cipher.h"

void KeyPayloadCipher(PayloadCipher* cipher, const std::uint8_t* key, std::size_t keyLength,
                      const std::uint8_t* counter) {
    cipher->SetKeyWithIV(key, keyLength, counter, kPayloadCounterBytes);
}

void ApplyPayloadCipher(PayloadCipher* cipher, const std::uint8_t* counter, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t n) {
    cipher->Resynchronize(counter, static_cast<int>(kPayloadCounterBytes));
    if (n != 0) {
        cipher->ProcessData(out, in, n);
    }
}
