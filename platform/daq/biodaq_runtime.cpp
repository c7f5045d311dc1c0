/*
 * Opens the DAQ library with dlopen at the first successful load and keeps its function pointers
 * in one mutex-guarded state. Later loads copy that cached table to the caller without touching
 * the linker again. Changing the path drops the cache, so the next load opens the library anew,
 * while tables copied out earlier keep their old pointers.
 */
#include "platform/daq/biodaq_runtime.h"

#include <dlfcn.h>

#include <mutex>

namespace nubrix::daq {
namespace {

struct LoaderState {
    std::mutex lock;
    std::string overridePath;  // empty: the system's runtime by name
    bool loaded = false;
    BiodaqEntryPoints entries{};
};

// Built at first use: the manager loads the runtime while globals are still being built.
LoaderState& Loader() {
    static LoaderState state;
    return state;
}

// A name the library lacks stores null here and does not fail the load, so callers must test each
// pointer they need.
template <typename Function>
void Resolve(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

bool LoadBiodaqRuntime(BiodaqEntryPoints* entries) {
    LoaderState& state = Loader();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.loaded) {
        *entries = state.entries;
        return true;
    }
    const char* file = kBiodaqLibraryName;
    if (!state.overridePath.empty()) {
        // A relative override is refused before dlopen; loaded stays false and the caller's table
        // is left untouched.
        if (state.overridePath.front() != '/') {
            return false;
        }
        file = state.overridePath.c_str();
    }
    // Deliberately never closed (see the header).
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    BiodaqEntryPoints& e = state.entries;
    Resolve(library, "AdxInstantDiCtrlCreate", &e.diCreate);
    Resolve(library, "AdxInstantDiCtrlSelectDevice", &e.diSelectDevice);
    Resolve(library, "AdxInstantDiCtrlReadPort", &e.diReadPort);
    Resolve(library, "AdxInstantDiCtrlDispose", &e.diDispose);
    Resolve(library, "AdxInstantDoCtrlCreate", &e.doCreate);
    Resolve(library, "AdxInstantDoCtrlSelectDevice", &e.doSelectDevice);
    Resolve(library, "AdxInstantDoCtrlWritePort", &e.doWritePort);
    Resolve(library, "AdxInstantDoCtrlDispose", &e.doDispose);
    state.loaded = true;
    *entries = e;
    return true;
}

void SetBiodaqLibraryPath(const std::string& path) {
    LoaderState& state = Loader();
    std::lock_guard<std::mutex> lock(state.lock);
    state.overridePath = path;
    state.loaded = false;
    // Clearing the table keeps pointers of the previous library from mixing with those of the
    // next.
    state.entries = BiodaqEntryPoints{};
}

}  // namespace nubrix::daq
