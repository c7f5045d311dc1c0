/*
 * Loads a driver library with dlopen, looks up its entry point and hands out the call table found
 * there. Open stores the handle that DriverTable looks symbols up in; Close unloads the library
 * and is also run by a second Open, by move assignment and by the destructor. The table's
 * functions live in the library, so they must not be called after Close.
 */
#include "platform/asio/driver_module.h"

#include <dlfcn.h>

#include <utility>

namespace nubrix::asio {
namespace {

bool IsComplete(const NubrixAsioDriverTable& t) {
    return t.init && t.exit && t.start && t.stop && t.getChannels && t.getLatencies &&
           t.getBufferSize && t.canSampleRate && t.getSampleRate && t.setSampleRate &&
           t.getSamplePosition && t.getChannelInfo && t.createBuffers && t.disposeBuffers &&
           t.outputReady;
}

}  // namespace

CDriverModule::CDriverModule(CDriverModule&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

CDriverModule& CDriverModule::operator=(CDriverModule&& other) noexcept {
    // Without this test a self-move would unload the library and leave the object empty.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

bool CDriverModule::Open(const std::string& path, std::string* error) {
    // A failed Open therefore leaves the object closed, even if it held a library before.
    Close();
    if (path.empty() || path.front() != '/') {
        *error = "the library path is not absolute";
        return false;
    }
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
        return false;
    }
    return true;
}

void CDriverModule::Close() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

const NubrixAsioDriverTable* CDriverModule::DriverTable(std::string* error) const {
    if (m_handle == nullptr) {
        *error = "no library loaded";
        return nullptr;
    }
    auto entry =
        reinterpret_cast<NubrixAsioGetDriverFunction>(dlsym(m_handle, NUBRIX_ASIO_ENTRY_POINT));
    if (entry == nullptr) {
        *error = "the library has no entry point " NUBRIX_ASIO_ENTRY_POINT;
        return nullptr;
    }
    const NubrixAsioDriverTable* table = entry();
    // A larger size passes, so a table extended at its end is accepted while the version matches.
    if (table == nullptr || table->version != kNubrixAsioAbiVersion ||
        table->size < sizeof(NubrixAsioDriverTable)) {
        *error = "the library's driver table is missing or of another version";
        return nullptr;
    }
    // The size is checked by now, so each pointer read here lies inside the table.
    if (!IsComplete(*table)) {
        *error = "the library's driver table lacks a call";
        return nullptr;
    }
    return table;
}

}  // namespace nubrix::asio
