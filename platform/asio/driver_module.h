// One loaded driver library: opened with everything resolved at once and its symbols
// kept to itself, closed by the destructor.
#pragma once

#include <string>

#include "platform/asio/asio_driver_abi.h"

namespace nubrix::asio {

class CDriverModule {
public:
    CDriverModule() = default;
    ~CDriverModule() { Close(); }
    CDriverModule(CDriverModule&& other) noexcept;
    CDriverModule& operator=(CDriverModule&& other) noexcept;
    CDriverModule(const CDriverModule&) = delete;
    CDriverModule& operator=(const CDriverModule&) = delete;

    // Only an absolute path is loaded: a path from a settings file never goes through
    // the library search path. False with the reason in *error.
    bool Open(const std::string& path, std::string* error);
    void Close();
    // Leaves the library loaded for good (the process is ending with the driver in use).
    void Abandon() { m_handle = nullptr; }
    bool IsOpen() const { return m_handle != nullptr; }

    // The driver's call table; null with the reason in *error when the library has no
    // entry point or its table is of another version.
    const NubrixAsioDriverTable* DriverTable(std::string* error) const;

private:
    void* m_handle = nullptr;
};

}  // namespace nubrix::asio
