/*
 * Imitates loading a DLL for functions that are linked in, so callers keep the usual load, look
 * up, call and free sequence. A load hands out one fixed module value and raises a shared count;
 * lookups search a constant table and work only while that count is above zero. Each successful
 * load needs its own free. The state is two atomics, so no lock is taken.
 */
#include "platform/qos/qos2.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/win32/errors.h"

namespace nubrix::qos {

namespace {

// The one module handle; a small integer, as every stand-in handle is.
const HANDLE kModule = reinterpret_cast<HANDLE>(std::uintptr_t{1});

// Consulted by loading alone: clearing it leaves modules already loaded usable.
std::atomic<bool> g_present{true};
std::atomic<int> g_loads{0};

struct Export {
    const char* name;
    QwaveProc proc;
};

const Export kExports[] = {
    {"QOSCreateHandle", reinterpret_cast<QwaveProc>(&QOSCreateHandle)},
    {"QOSCloseHandle", reinterpret_cast<QwaveProc>(&QOSCloseHandle)},
    {"QOSAddSocketToFlow", reinterpret_cast<QwaveProc>(&QOSAddSocketToFlow)},
    {"QOSRemoveSocketFromFlow", reinterpret_cast<QwaveProc>(&QOSRemoveSocketFromFlow)},
};

}  // namespace

HANDLE LoadQwaveLibrary() {
    if (!g_present.load(std::memory_order_relaxed)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    g_loads.fetch_add(1, std::memory_order_relaxed);
    return kModule;
}

QwaveProc GetQwaveProcAddress(HANDLE module, const char* name) {
    if (module != kModule || g_loads.load(std::memory_order_relaxed) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    for (const Export& entry : kExports) {
        // A null name matches no entry and ends in ERROR_NOT_FOUND, without reaching strcmp.
        if (name != nullptr && std::strcmp(entry.name, name) == 0) {
            return entry.proc;
        }
    }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}

BOOL FreeQwaveLibrary(HANDLE module) {
    int loads = g_loads.load(std::memory_order_relaxed);
    // A failed exchange reloads loads with the current count, so the loop tests afresh and two
    // threads freeing the last load cannot take the count below 0. The loop also ends at once for
    // a foreign module or a zero count, which the test below tells apart from success.
    while (module == kModule && loads > 0 &&
           !g_loads.compare_exchange_weak(loads, loads - 1, std::memory_order_relaxed)) {
    }
    if (module != kModule || loads == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void SetQwaveLibraryPresent(bool present) {
    g_present.store(present, std::memory_order_relaxed);
}

}  // namespace nubrix::qos
