// Wiping a secret (a password, a key) from memory once it is no longer needed, as
// SecureZeroMemory does on Windows: a store the compiler cannot drop as dead.
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>

namespace nubrix {

inline void WipeSecret(void* data, std::size_t bytes) {
    if (bytes != 0) {
        explicit_bzero(data, bytes);
    }
}

// The whole room the container holds, also past its size where a longer earlier
// content may be left; the container is then empty and keeps its room.
template <typename Container>
void WipeSecret(Container* secret) {
    secret->resize(secret->capacity());
    WipeSecret(secret->data(), secret->size() * sizeof((*secret)[0]));
    secret->clear();
}

}  // namespace nubrix
