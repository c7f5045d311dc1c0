// A private registry profile for the logic tests, with the GPIO device names the
// test stores.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/device_registry.h"
#include "platform/registry/store.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {

class CLogicProfile {
public:
    CLogicProfile() {
        std::filesystem::create_directories(m_dir.File("machine"));
        std::filesystem::create_directories(m_dir.File("user"));
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("");
    }
    ~CLogicProfile() {
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }
    CLogicProfile(const CLogicProfile&) = delete;
    CLogicProfile& operator=(const CLogicProfile&) = delete;

    // GpioDevice1..3; an empty name is stored as an empty value.
    void SetGpioDevices(const std::string& first, const std::string& second,
                        const std::string& third) {
        EXPECT_TRUE(g_appProfile.SetGpioDevice(0, first));
        EXPECT_TRUE(g_appProfile.SetGpioDevice(1, second));
        EXPECT_TRUE(g_appProfile.SetGpioDevice(2, third));
    }

private:
    TempDir m_dir;
};

}  // namespace nubrix::test
