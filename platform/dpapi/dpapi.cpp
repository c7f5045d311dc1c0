/*
 * Encrypts and decrypts byte buffers with AES in GCM mode, under a key kept in a file per user or
 * per machine. Both public calls go through Run, which checks the arguments, picks the scope from
 * the flags and turns exceptions into error codes. Protect writes a self-describing blob and
 * Unprotect takes it apart by the same offsets, so the two must change together. The scope is not
 * stored in the blob: the caller has to pass the same one both times.
 */
#include "platform/dpapi/dpapi.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/dpapi/key_file.h"
#include "platform/registry/store.h"
#include "platform/win32/errors.h"

// Blob layout:
//   0  4 bytes  magic "NBDP"
//   4  1 byte   format version (1)
//   5 12 bytes  nonce, random for every blob
//  17  n bytes  AES-256-GCM ciphertext of the n clear bytes
//  17+n 16 bytes GCM tag over the ciphertext and the additional data
// The additional data is the magic, the version and the scope, so a blob made in one
// scope does not open in the other even if both keys were the same.

namespace {

constexpr std::uint8_t kMagic[] = {'N', 'B', 'D', 'P'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kPrefixSize = sizeof(kMagic) + 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 5 + 12 + 16 = 33 bytes, which is also the size of a blob made from empty input.
constexpr std::size_t kOverhead = kPrefixSize + kNonceSize + kTagSize;

// These values enter the authenticated data, so renumbering them would make existing blobs fail to
// open.
enum class Scope : std::uint8_t { User = 1, Machine = 2 };

// Only the machine bit is looked at; other flags have no effect.
Scope ScopeOf(DWORD flags) {
    return (flags & CRYPTPROTECT_LOCAL_MACHINE) != 0 ? Scope::Machine : Scope::User;
}

// Six bytes: the five of the blob's prefix and then the scope. Both directions must build them
// identically, or the tag does not match.
std::array<std::uint8_t, kPrefixSize + 1> AdditionalData(Scope scope) {
    return {kMagic[0], kMagic[1], kMagic[2], kMagic[3], kVersion, static_cast<std::uint8_t>(scope)};
}

// The store location is asked for at each call, so the key always comes from the folders in force
// at that moment.
DWORD LoadScopeKey(Scope scope, bool create, CryptoPP::SecByteBlock* key) {
    const nubrix::registry::StoreLocation location = nubrix::registry::CurrentStoreLocation();
    return scope == Scope::Machine
               ? nubrix::dpapi::LoadKey(location.machineFolder, "machine.key", create, key)
               : nubrix::dpapi::LoadKey(location.userFolder, "user.key", create, key);
}

// Leaves the output empty on failure, and accepts a null out because Run reports that very case
// through it.
BOOL Fail(DWORD error, std::vector<std::uint8_t>* out) {
    if (out != nullptr) {
        out->clear();
    }
    SetLastError(error);
    return FALSE;
}

DWORD Protect(const std::uint8_t* data, std::size_t size, Scope scope,
              std::vector<std::uint8_t>* out) {
    CryptoPP::SecByteBlock key;
    // Protecting may create the key; Unprotect passes false, since a new key could not open a blob
    // made earlier.
    if (const DWORD error = LoadScopeKey(scope, true, &key); error != ERROR_SUCCESS) {
        return error;
    }
    std::vector<std::uint8_t> blob(kOverhead + size);
    std::memcpy(blob.data(), kMagic, sizeof(kMagic));
    blob[sizeof(kMagic)] = kVersion;
    std::uint8_t* nonce = blob.data() + kPrefixSize;
    std::uint8_t* ciphertext = nonce + kNonceSize;
    // For 10 clear bytes the blob has 43: ciphertext at 17, tag at 27.
    std::uint8_t* tag = ciphertext + size;
    CryptoPP::AutoSeededRandomPool rng;
    // GCM breaks down if a nonce repeats under one key, so each blob draws a new one.
    rng.GenerateBlock(nonce, kNonceSize);

    const auto additional = AdditionalData(scope);
    CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
    cipher.SetKeyWithIV(key.BytePtr(), key.size(), nonce, kNonceSize);
    cipher.EncryptAndAuthenticate(ciphertext, tag, kTagSize, nonce, kNonceSize, additional.data(),
                                  additional.size(), data, size);
    *out = std::move(blob);
    return ERROR_SUCCESS;
}

DWORD Unprotect(const std::uint8_t* blob, std::size_t size, Scope scope,
                std::vector<std::uint8_t>* out) {
    // The size is tested first: it keeps the reads of magic and version inside the buffer and the
    // subtraction for clearSize from wrapping.
    if (size < kOverhead || std::memcmp(blob, kMagic, sizeof(kMagic)) != 0 ||
        blob[sizeof(kMagic)] != kVersion) {
        return ERROR_INVALID_DATA;
    }
    CryptoPP::SecByteBlock key;
    if (const DWORD error = LoadScopeKey(scope, false, &key); error != ERROR_SUCCESS) {
        return error;
    }
    const std::uint8_t* nonce = blob + kPrefixSize;
    const std::uint8_t* ciphertext = nonce + kNonceSize;
    const std::size_t clearSize = size - kOverhead;
    const std::uint8_t* tag = ciphertext + clearSize;

    // Decrypted into wiped memory first: nothing unverified reaches the caller.
    CryptoPP::SecByteBlock clear(clearSize);
    const auto additional = AdditionalData(scope);
    CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
    cipher.SetKeyWithIV(key.BytePtr(), key.size(), nonce, kNonceSize);
    // A wrong key, another scope and altered bytes all end here with the same error.
    if (!cipher.DecryptAndVerify(clear.BytePtr(), tag, kTagSize, nonce, kNonceSize,
                                 additional.data(), additional.size(), ciphertext, clearSize)) {
        return ERROR_INVALID_DATA;
    }
    out->assign(clear.begin(), clear.end());
    return ERROR_SUCCESS;
}

template <typename Operation>
BOOL Run(Operation operation, const std::uint8_t* bytes, std::size_t size, DWORD flags,
         std::vector<std::uint8_t>* out) {
    // A null buffer is accepted only with size 0. The upper limit keeps kOverhead + size from
    // overflowing in Protect.
    if (out == nullptr || (bytes == nullptr && size != 0) ||
        size > std::numeric_limits<std::size_t>::max() - kOverhead) {
        return Fail(ERROR_INVALID_PARAMETER, out);
    }
    out->clear();
    DWORD error = ERROR_SUCCESS;
    try {
        error = operation(bytes, size, ScopeOf(flags), out);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } catch (const CryptoPP::Exception&) {
        error = ERROR_INVALID_DATA;  // the system random source failed, or data too long
    }
    // The last error is set only on failure; success leaves its old value, so callers should test
    // the result first.
    return error == ERROR_SUCCESS ? TRUE : Fail(error, out);
}

}  // namespace

BOOL CryptProtectData(const std::uint8_t* data, std::size_t size, DWORD flags,
                      std::vector<std::uint8_t>* out) {
    return Run(Protect, data, size, flags, out);
}

BOOL CryptUnprotectData(const std::uint8_t* blob, std::size_t size, DWORD flags,
                        std::vector<std::uint8_t>* out) {
    return Run(Unprotect, blob, size, flags, out);
}
