// The driver list and the one loaded driver. The list is read from the registry once
// (driver_registry.h); loading a driver opens its library and takes its call table,
// which the ASIO calls (asio.h) then use until the driver is removed.
#pragma once

#include <string>
#include <vector>

#include "platform/asio/asio_driver_abi.h"
#include "platform/asio/driver_module.h"
#include "platform/asio/driver_registry.h"

class CAsioDrivers {
public:
    // Room each name needs in getDriverNames, terminator included.
    static constexpr int kNameSize = 32;

    CAsioDrivers();
    ~CAsioDrivers();
    CAsioDrivers(const CAsioDrivers&) = delete;
    CAsioDrivers& operator=(const CAsioDrivers&) = delete;

    ASIOLong asioGetNumDev() const;
    // Copies the names of the first maxDrivers drivers into names[i] (kNameSize bytes
    // each, cut when longer); returns how many were copied.
    ASIOLong getDriverNames(char** names, ASIOLong maxDrivers) const;

    // Removes the current driver, then loads the one of that name. False, traced, when
    // it is not listed or its library does not load.
    bool loadDriver(const char* name);
    void removeCurrentDriver();

private:
    std::vector<nubrix::asio::DriverEntry> m_drivers;
    nubrix::asio::CDriverModule m_module;
};

// Builds the process's driver list once; true when it exists. Any thread may call it:
// the first builds the list, the others meanwhile wait for it.
bool CreateAsioDriverList();
// The list; null until it is created.
CAsioDrivers* GetAsioDriverList();
// Removes the current driver and forgets the list, so the next one reads the registry
// again (tests do, between stores). Only while no other thread uses the list.
void DeleteAsioDriverList();
// Loads the named driver, building the list first when there is none.
bool loadAsioDriver(const char* name);

// The loaded driver's table and name (null and "" when none); read by the ASIO calls,
// buffer switches included.
const NubrixAsioDriverTable* CurrentAsioDriver();
std::string CurrentAsioDriverName();
