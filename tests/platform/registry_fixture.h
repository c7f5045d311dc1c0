// Shared by the registry suites: a private store in a temporary folder and the lines
// the registry reports through the platform trace.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "platform/win32/platform_trace.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {

class RegistryTraceLines {
public:
    static void Sink(const char* line) {
        std::lock_guard guard(Mutex());
        Lines().emplace_back(line);
    }
    static std::vector<std::string> Take() {
        std::lock_guard guard(Mutex());
        return std::exchange(Lines(), {});
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine = m_dir.Path() + "/machine";
        m_user = m_dir.Path() + "/user";
        UseStore(m_machine, m_user);
        RegistryTraceLines::Take();
        win32::SetPlatformTraceSink(&RegistryTraceLines::Sink);
    }
    void TearDown() override {
        win32::SetPlatformTraceSink(nullptr);
        registry::ResetStoreLocation();
    }

    // Also forgets what the store cached, so the next read parses the files again.
    static void UseStore(const std::string& machine, const std::string& user) {
        registry::SetStoreLocation({machine, user});
    }
    void ForgetCache() { UseStore(m_machine, m_user); }

    std::string UsersFile() const { return m_machine + "/HKEY_USERS.reg"; }

    TempDir m_dir;
    std::string m_machine;
    std::string m_user;
};

}  // namespace nubrix::test
