/*
 * Keeps the installed drivers and at most one open driver library. Loading finds the entry by
 * name, opens its library, fetches the call table and publishes it in g_currentDriver, where the
 * ASIO calls pick it up; removing withdraws the table before closing the library. The mutex covers
 * only building and forgetting the list, so loading and removing belong to the one control thread.
 */
#include "platform/asio/asio_drivers.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/asio/asio_name.h"
#include "platform/win32/platform_trace.h"

namespace {

// The transmit and receive threads ask for the list when they look up a device name,
// whichever comes first building it: building and forgetting take the lock, readers
// take the published pointer.
std::mutex g_driverListMutex;
std::unique_ptr<CAsioDrivers> g_driverListOwner;  // guarded by g_driverListMutex
std::atomic<CAsioDrivers*> g_driverList{nullptr};
// Points into the library that m_module holds open, so it must be null before that library closes.
std::atomic<const NubrixAsioDriverTable*> g_currentDriver{nullptr};
std::string g_currentDriverName;  // control thread only

}  // namespace

CAsioDrivers::CAsioDrivers() : m_drivers(nubrix::asio::ReadInstalledDrivers()) {}

// DeleteAsioDriverList removes the driver first, so an open module here means the list lived until
// static destruction. g_currentDriverName is declared after the owner and is therefore already
// destroyed, which is why it is not touched.
CAsioDrivers::~CAsioDrivers() {
    if (m_module.IsOpen()) {
        // Only at process end: the driver may still run threads inside its library.
        g_currentDriver.store(nullptr);
        m_module.Abandon();
    }
}

ASIOLong CAsioDrivers::asioGetNumDev() const {
    return static_cast<ASIOLong>(m_drivers.size());
}

// The caller provides a buffer for each name copied; a maxDrivers of zero or less copies none.
ASIOLong CAsioDrivers::getDriverNames(char** names, ASIOLong maxDrivers) const {
    ASIOLong copied = 0;
    for (const auto& driver : m_drivers) {
        if (copied >= maxDrivers) {
            break;
        }
        nubrix::asio::CopyAsioName(driver.name, names[copied], kNameSize);
        ++copied;
    }
    return copied;
}

bool CAsioDrivers::loadDriver(const char* name) {
    // The old driver goes first, so after a failed load no driver is current.
    removeCurrentDriver();
    const nubrix::asio::DriverEntry* entry = nullptr;
    for (const auto& driver : m_drivers) {
        // Compares the whole registry name; among equal names the first listed wins.
        if (driver.name == name) {
            entry = &driver;
            break;
        }
    }
    if (entry == nullptr) {
        nubrix::win32::PlatformTrace("ASIO driver '%s' is not installed", name);
        return false;
    }
    std::string error;
    const NubrixAsioDriverTable* table = nullptr;
    if (m_module.Open(entry->path, &error)) {
        table = m_module.DriverTable(&error);
    }
    // Reached with null both when the library did not open and when it gave no table. Close covers
    // the second case, so no library stays open without a published table.
    if (table == nullptr) {
        nubrix::win32::PlatformTrace("ASIO driver '%s' (%s) not loaded: %s", name,
                                     entry->path.c_str(), error.c_str());
        m_module.Close();
        return false;
    }
    g_currentDriverName = entry->name;
    g_currentDriver.store(table);
    return true;
}

void CAsioDrivers::removeCurrentDriver() {
    if (m_module.IsOpen()) {
        // Withdrawn before Close, so a call that starts later finds null and not a table in a
        // closed library.
        g_currentDriver.store(nullptr);
        g_currentDriverName.clear();
        m_module.Close();
    }
}

bool CreateAsioDriverList() {
    if (g_driverList.load(std::memory_order_acquire) != nullptr) {
        return true;
    }
    std::lock_guard<std::mutex> lock(g_driverListMutex);
    // Checked again under the lock: two threads may both have seen null above, and the second must
    // not build another list.
    if (!g_driverListOwner) {
        g_driverListOwner = std::make_unique<CAsioDrivers>();
        g_driverList.store(g_driverListOwner.get(), std::memory_order_release);
    }
    return true;
}

CAsioDrivers* GetAsioDriverList() {
    return g_driverList.load(std::memory_order_acquire);
}

void DeleteAsioDriverList() {
    std::lock_guard<std::mutex> lock(g_driverListMutex);
    if (g_driverListOwner) {
        // Readers lose the pointer before the object goes, and the driver is removed before the
        // reset so that the destructor finds no open module.
        g_driverList.store(nullptr, std::memory_order_release);
        g_driverListOwner->removeCurrentDriver();
        g_driverListOwner.reset();
    }
}

bool loadAsioDriver(const char* name) {
    return CreateAsioDriverList() && GetAsioDriverList()->loadDriver(name);
}

const NubrixAsioDriverTable* CurrentAsioDriver() {
    // Acquire makes the table's contents visible to a thread that did not load the driver.
    return g_currentDriver.load(std::memory_order_acquire);
}

std::string CurrentAsioDriverName() {
    return g_currentDriverName;
}
