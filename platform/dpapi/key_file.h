// The key of one protection scope: 32 random bytes in a 0600 file that is created on
// first use and never replaced, since replacing it would make everything protected
// under it unreadable.
#pragma once

#include <cryptopp/secblock.h>

#include <cstddef>
#include <string>

#include "platform/win32/types.h"

namespace nubrix::dpapi {

constexpr std::size_t kKeySize = 32;

// Reads folder/name into *key. When the file does not exist and create is set, makes a
// new key there (the folder 0700 when missing); when several processes race to make it,
// all of them end up with the one that was linked first. A file that exists but is not
// a regular file of kKeySize bytes is left alone and fails, and so does one reached
// through a symbolic link, writable by group or others, or owned by another user than
// this process's (root aside), each with a trace that says why. Returns a Win32 error
// number (0 on success); on failure *key is empty.
DWORD LoadKey(const std::string& folder, const char* name, bool create,
              CryptoPP::SecByteBlock* key);

}  // namespace nubrix::dpapi
