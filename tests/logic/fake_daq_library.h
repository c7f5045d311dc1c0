// The fake DAQ runtime, held open by the test and made the runtime the program loads,
// so its script and record are the ones the program's controls use.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/daq/biodaq_runtime.h"
#include "tests/fakes/daq/fake_daq_runtime.h"

namespace nubrix::test {

class CFakeDaqLibrary {
public:
    explicit CFakeDaqLibrary(const std::string& path = NUBRIX_FAKE_DAQ_LIBRARY)
        : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle != nullptr) {
            auto state = reinterpret_cast<NubrixFakeDaqStateFunction>(
                dlsym(m_handle, NUBRIX_FAKE_DAQ_STATE));
            m_state = state != nullptr ? state() : nullptr;
        }
        if (m_state != nullptr) {
            m_state->Reset();
        }
        nubrix::daq::SetBiodaqLibraryPath(path);
    }
    ~CFakeDaqLibrary() {
        nubrix::daq::SetBiodaqLibraryPath("");
        if (m_handle != nullptr) {
            dlclose(m_handle);
        }
    }
    CFakeDaqLibrary(const CFakeDaqLibrary&) = delete;
    CFakeDaqLibrary& operator=(const CFakeDaqLibrary&) = delete;

    FakeDaqState* State() const { return m_state; }

private:
    void* m_handle;
    FakeDaqState* m_state = nullptr;
};

// No runtime at all: the loader points at a library that does not exist.
class CNoDaqLibrary {
public:
    CNoDaqLibrary() { nubrix::daq::SetBiodaqLibraryPath("/nonexistent/libbiodaq.so"); }
    ~CNoDaqLibrary() { nubrix::daq::SetBiodaqLibraryPath(""); }
    CNoDaqLibrary(const CNoDaqLibrary&) = delete;
    CNoDaqLibrary& operator=(const CNoDaqLibrary&) = delete;
};

}  // namespace nubrix::test
