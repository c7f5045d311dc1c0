// Loads the Dialogic voice runtime (libsrlmt, libdxxmt, libecmt) and binds its entry
// points. A runtime that is not installed is not an error of the program: the binding
// just fails and telephony stays unavailable.
#pragma once

#include <string>

#include "platform/dialogic/dialogic_entry_points.h"

namespace nubrix::dialogic {

// The folder the libraries are loaded from. Empty (the default) means the system's
// library search path, where the runtime's installer puts them; tests name the folder of
// a fake runtime. Only an absolute folder (or empty) is accepted; false otherwise.
bool SetRuntimeLibraryFolder(const std::string& folder);
std::string GetRuntimeLibraryFolder();

class CDialogicRuntime {
public:
    CDialogicRuntime() = default;
    // Frees the libraries: nothing may call an entry point any more.
    ~CDialogicRuntime();
    CDialogicRuntime(const CDialogicRuntime&) = delete;
    CDialogicRuntime& operator=(const CDialogicRuntime&) = delete;

    // Loads the three libraries in order and looks up each one's entry points in the
    // order of DialogicEntryPoints. The first library that does not load, or that lacks
    // an entry point, ends the binding with false and is freed again; the ones before it
    // stay loaded with this object.
    bool Bind();
    bool IsBound() const { return m_bound; }
    // All pointers are set once Bind has returned true; none before.
    const DialogicEntryPoints& Api() const { return m_api; }

private:
    static constexpr int kLibraryCount = 3;
    void* m_libraries[kLibraryCount] = {};
    DialogicEntryPoints m_api{};
    bool m_bound = false;
};

}  // namespace nubrix::dialogic
