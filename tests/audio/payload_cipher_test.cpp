#include "audio/codec/payload_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

struct VectorCase {
    const char* name;
    const char* key;
    const char* counter;
    const char* plain;
    const char* cipher;
};

const char kNistCounter[] = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char kNistPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

const VectorCase kVectors[] = {
    // NIST SP 800-38A, F.5.1 CTR-AES128.Encrypt.
    {"F.5.1", "2b7e151628aed2a6abf7158809cf4f3c", kNistCounter, kNistPlain,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    // NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
    {"F.5.5", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kNistCounter,
     kNistPlain,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    // The counter is one 128-bit number: the carry crosses the middle of the block;
    // the last block is cut short.
    {"carry", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "0000000000000000ffffffffffffffff",
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
     "a6fbdb5cfde07d1b58fd362177bcffdf511dd5ef9a682b7da49f91c86c4f7ac340c53cef92ef2d64"},
};

TEST(PayloadCipherTest, ReproducesPublishedCounterModeVectors) {
    for (const VectorCase& v : kVectors) {
        SCOPED_TRACE(v.name);
        const auto key = Hex(v.key);
        const auto counter = Hex(v.counter);
        const auto plain = Hex(v.plain);
        const auto expected = Hex(v.cipher);
        PayloadCipher cipher;
        KeyPayloadCipher(&cipher, key.data(), key.size(), counter.data());
        std::vector<std::uint8_t> out(plain.size());
        ApplyPayloadCipher(&cipher, counter.data(), plain.data(), out.data(), plain.size());
        EXPECT_EQ(out, expected);
        // Counter mode decrypts with the same transform, and every payload restarts the
        // key stream: the same object turns the cipher text back.
        std::vector<std::uint8_t> back(out.size());
        ApplyPayloadCipher(&cipher, counter.data(), out.data(), back.data(), out.size());
        EXPECT_EQ(back, plain);
        // In place gives the same bytes, also after a payload of a length that ends
        // inside a block.
        ApplyPayloadCipher(&cipher, counter.data(), plain.data(), back.data(), 5);
        std::vector<std::uint8_t> inPlace = plain;
        ApplyPayloadCipher(&cipher, counter.data(), inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, expected);
    }
}

}  // namespace
