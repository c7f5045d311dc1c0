// Data protection (CryptProtectData / CryptUnprotectData).
//
// A blob is AES-256-GCM under a random key of the scope, kept in a 0600 key file
// beside the registry store: "machine.key" in the machine folder for the local-machine
// scope, "user.key" in the user folder for the user scope. The blob is versioned and
// carries a random nonce; a tampered blob, or one protected in another scope or with
// another key, fails to unprotect.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// flags: CRYPTPROTECT_LOCAL_MACHINE selects the machine scope, else the user scope.
// Both return FALSE with nothing in *out on failure (GetLastError tells why).
BOOL CryptProtectData(const std::uint8_t* data, std::size_t size, DWORD flags,
                      std::vector<std::uint8_t>* out);
BOOL CryptUnprotectData(const std::uint8_t* blob, std::size_t size, DWORD flags,
                        std::vector<std::uint8_t>* out);
