/*
 * Binds the three voice libraries into one table of function pointers. Bind walks a fixed list of
 * libraries, opens each from the chosen folder or the system's search path, and runs that
 * library's bind function, which stops at the first missing name. Progress is kept per library, so
 * a later Bind resumes where the last one failed. The folder is shared by the whole process, while
 * the handles and the table belong to one CDialogicRuntime.
 */
#include "platform/dialogic/dialogic_runtime.h"

#include <dlfcn.h>

#include <mutex>

namespace nubrix::dialogic {
namespace {

// Guards only the folder. The members of a CDialogicRuntime have no lock, so calls of Bind on one
// object must not overlap.
std::mutex g_folderLock;
std::string g_folder;

// Function is deduced from the slot, so the field's declaration alone sets the type of the cast. A
// missing symbol leaves the slot as it was.
template <typename Function>
bool Lookup(void* library, const char* name, Function*& slot) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        return false;
    }
    slot = reinterpret_cast<Function*>(symbol);
    return true;
}

// The chain of && ends at the first missing name, with the slots before it already filled. The
// table is therefore complete only when all three bind functions have returned true.
bool BindSrl(void* library, DialogicEntryPoints& api) {
    return Lookup(library, "SRLGetSubDevicesOnVirtualBoard", api.SRLGetSubDevicesOnVirtualBoard) &&
           Lookup(library, "sr_getboardcnt", api.sr_getboardcnt) &&
           Lookup(library, "sr_waitevt", api.sr_waitevt) &&
           Lookup(library, "sr_getevtdatap", api.sr_getevtdatap) &&
           Lookup(library, "sr_getevttype", api.sr_getevttype) &&
           Lookup(library, "sr_getevtdev", api.sr_getevtdev) &&
           Lookup(library, "ATDV_ERRMSGP", api.ATDV_ERRMSGP) &&
           Lookup(library, "ATDV_LASTERR", api.ATDV_LASTERR);
}

bool BindDx(void* library, DialogicEntryPoints& api) {
    return Lookup(library, "dx_open", api.dx_open) && Lookup(library, "dx_close", api.dx_close) &&
           Lookup(library, "dx_setuio", api.dx_setuio) &&
           Lookup(library, "dx_setchxfercnt", api.dx_setchxfercnt) &&
           Lookup(library, "dx_getctinfo", api.dx_getctinfo) &&
           Lookup(library, "dx_setevtmsk", api.dx_setevtmsk) &&
           Lookup(library, "dx_setparm", api.dx_setparm) &&
           Lookup(library, "dx_setsvmt", api.dx_setsvmt) &&
           Lookup(library, "dx_getparm", api.dx_getparm) &&
           Lookup(library, "dx_clrdigbuf", api.dx_clrdigbuf) &&
           Lookup(library, "dx_playiottdata", api.dx_playiottdata) &&
           Lookup(library, "dx_stopch", api.dx_stopch) &&
           Lookup(library, "dx_sethook", api.dx_sethook) &&
           Lookup(library, "dx_clrcap", api.dx_clrcap) &&
           Lookup(library, "dx_chgfreq", api.dx_chgfreq) &&
           Lookup(library, "dx_chgdur", api.dx_chgdur) &&
           Lookup(library, "dx_chgrepcnt", api.dx_chgrepcnt) &&
           Lookup(library, "dx_deltones", api.dx_deltones) &&
           Lookup(library, "dx_initcallp", api.dx_initcallp) &&
           Lookup(library, "dx_dial", api.dx_dial) &&
           Lookup(library, "dx_fileopen", api.dx_fileopen) &&
           Lookup(library, "dx_fileclose", api.dx_fileclose) &&
           Lookup(library, "dx_setdigtyp", api.dx_setdigtyp) &&
           Lookup(library, "dx_gtcallid", api.dx_gtcallid) &&
           Lookup(library, "dx_getfeaturelist", api.dx_getfeaturelist) &&
           Lookup(library, "ATDX_HOOKST", api.ATDX_HOOKST) &&
           Lookup(library, "ATDX_CPTERM", api.ATDX_CPTERM) &&
           Lookup(library, "ATDX_CONNTYPE", api.ATDX_CONNTYPE) &&
           Lookup(library, "ATDX_STATE", api.ATDX_STATE) &&
           Lookup(library, "ATDX_TERMMSK", api.ATDX_TERMMSK);
}

bool BindEc(void* library, DialogicEntryPoints& api) {
    return Lookup(library, "ec_setparm", api.ec_setparm) &&
           Lookup(library, "ec_stream", api.ec_stream) &&
           Lookup(library, "ec_stopch", api.ec_stopch) &&
           Lookup(library, "ATEC_TERMMSK", api.ATEC_TERMMSK);
}

struct LibraryBinding {
    const char* name;
    bool (*bind)(void* library, DialogicEntryPoints& api);
};

// Bind uses an entry's index here as its index in m_libraries, so both must keep the same length
// and order.
constexpr LibraryBinding kLibraries[] = {
    {"libsrlmt", BindSrl},
    {"libdxxmt", BindDx},
    {"libecmt", BindEc},
};

}  // namespace

bool SetRuntimeLibraryFolder(const std::string& folder) {
    // An empty folder is tested first because front() on an empty string is undefined. A refused
    // folder leaves the current one in place.
    if (!folder.empty() && folder.front() != '/') {
        return false;
    }
    std::lock_guard<std::mutex> hold(g_folderLock);
    g_folder = folder;
    return true;
}

std::string GetRuntimeLibraryFolder() {
    std::lock_guard<std::mutex> hold(g_folderLock);
    // Returns a copy made under the lock, so the caller can use it while another thread sets a new
    // folder.
    return g_folder;
}

CDialogicRuntime::~CDialogicRuntime() {
    for (void*& library : m_libraries) {
        if (library != nullptr) {
            dlclose(library);
            library = nullptr;
        }
    }
}

bool CDialogicRuntime::Bind() {
    if (m_bound) {
        return true;
    }
    // Read afresh at each attempt: a folder changed after a partial failure applies only to the
    // libraries still to be loaded.
    const std::string folder = GetRuntimeLibraryFolder();
    static_assert(sizeof(kLibraries) / sizeof(kLibraries[0]) == kLibraryCount);
    for (int i = 0; i < kLibraryCount; ++i) {
        // If libsrlmt was bound and libdxxmt failed, the next call skips index 0 and starts its
        // work at index 1.
        if (m_libraries[i] != nullptr) {
            continue;  // bound by an earlier attempt
        }
        // The system adds the extension, as it does for the runtime's own installer.
        std::string path = std::string(kLibraries[i].name) + ".so";
        // With folder "/opt/fake" the first path is "/opt/fake/libsrlmt.so"; with none it stays
        // "libsrlmt.so", and a name without a slash makes dlopen search the system's path.
        if (!folder.empty()) {
            path = folder + "/" + path;
        }
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        // The handle is stored only after a full bind, so a library that lacks a name is closed
        // here and tried again by the next call.
        if (!kLibraries[i].bind(library, m_api)) {
            dlclose(library);
            return false;
        }
        m_libraries[i] = library;
    }
    m_bound = true;
    return true;
}

}  // namespace nubrix::dialogic
