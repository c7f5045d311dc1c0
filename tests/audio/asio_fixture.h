// Shared by the ASIO suites: a private registry store to list drivers in, the host's
// trace output, and the fake driver library's state.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/device/asio_host.h"
#include "platform/asio/asio_drivers.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/fakes/fake_asio_driver.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {

// Polls until done() holds, for at most the timeout; its last answer.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Asks once more after the deadline, so a condition that came true during the last
            // sleep still counts.
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AsioRegistryTest : public ::testing::Test {
protected:
    // The driver list is reached through free functions and not held by the fixture, so one left
    // by an earlier test is dropped before this test creates its own.
    void SetUp() override {
        registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        DeleteAsioDriverList();
    }
    void TearDown() override {
        DeleteAsioDriverList();
        registry::ResetStoreLocation();
    }

    // Writes one entry under the ASIO key, with its library path and any extra number or text
    // values. A failed assertion returns from this helper only: the calling test is marked failed
    // but runs on.
    static void RegisterDriver(const std::string& name, const std::string& path,
                               const std::vector<std::pair<const char*, DWORD>>& values = {},
                               const std::vector<std::pair<const char*, std::string>>& texts = {}) {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\" + name), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue("Path", path), ERROR_SUCCESS);
        for (const auto& [value, data] : values) {
            ASSERT_EQ(key.SetDWORDValue(value, data), ERROR_SUCCESS);
        }
        for (const auto& [value, text] : texts) {
            ASSERT_EQ(key.SetStringValue(value, text), ERROR_SUCCESS);
        }
    }

    // Outlives TearDown, so the directory is there for as long as the store location points into
    // it.
    TempDir m_dir;
    DebugOutputCapture m_output;
};

// The fake driver library, held open by the test so that its script and record live
// across the host's loads and unloads.
class CFakeAsioLibrary {
public:
    // Opening a library that is already loaded gives the same copy with one more reference, so the
    // state found here is the one the host's driver works on.
    CFakeAsioLibrary() : m_handle(dlopen(NUBRIX_FAKE_ASIO_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle != nullptr) {
            auto state = reinterpret_cast<NubrixFakeAsioStateFunction>(
                dlsym(m_handle, NUBRIX_FAKE_ASIO_STATE));
            m_state = state != nullptr ? state() : nullptr;
        }
        if (m_state != nullptr) {
            // Clears script and record, which an earlier test may have left if the library stayed
            // loaded.
            m_state->Reset();
        }
    }
    ~CFakeAsioLibrary() {
        if (m_handle != nullptr) {
            dlclose(m_handle);
        }
    }
    // A copy would close the same handle twice.
    CFakeAsioLibrary(const CFakeAsioLibrary&) = delete;
    CFakeAsioLibrary& operator=(const CFakeAsioLibrary&) = delete;

    // Null when the library did not open or lacks the state function.
    FakeAsioState* State() const { return m_state; }

private:
    void* m_handle;
    // Belongs to the library, so it is valid only while m_handle is open.
    FakeAsioState* m_state = nullptr;
};

// A host over the fake driver "Fake". Each test has its own host; the teardown stops
// and unloads whatever the test left running.
class FakeAsioHostTest : public AsioRegistryTest {
protected:
    void SetUp() override {
        // The base comes first, so that the entry below is written to the private store.
        AsioRegistryTest::SetUp();
        ASSERT_NE(m_library.State(), nullptr) << dlerror();
        RegisterDriver("Fake", NUBRIX_FAKE_ASIO_LIBRARY);
        ASSERT_TRUE(m_host->CreateDriverList());
    }
    // Stops come before unloads, because the last unload does not release a driver that is still
    // running. The counts cover a test that ended early on a failed assertion.
    void TearDown() override {
        for (; m_starts > 0; --m_starts) {
            m_host->StopDriver();
        }
        for (; m_loads > 0; --m_loads) {
            m_host->UnloadDriver();
        }
        AsioRegistryTest::TearDown();
    }

    // Fields that script the load have to be set before Load is called.
    FakeAsioState& Fake() { return *m_library.State(); }
    void Load() {
        m_host->LoadDriver("Fake");
        // Counted even when the driver failed to load, so each Load is matched by one Unload.
        ++m_loads;
    }
    void Start() {
        m_host->StartDriver();
        ++m_starts;
    }
    void Stop() {
        m_host->StopDriver();
        --m_starts;
    }
    void Unload() {
        m_host->UnloadDriver();
        --m_loads;
    }
    // One buffer switch as the driver makes it, on the calling thread.
    void Switch(int half) { Fake().callbacks.bufferSwitch(half, ASIOTrue); }

    // The count goes in as the room in the array and comes back as the number of names. They are
    // copied into strings, so the result does not hang on the host's pointers after a reload.
    std::vector<std::string> InputNames() {
        const char* names[CAsioHost::kRingSlots] = {};
        int count = CAsioHost::kRingSlots;
        m_host->GetDriverInputNames(names, &count);
        return std::vector<std::string>(names, names + count);
    }
    std::vector<std::string> OutputNames() {
        const char* names[CAsioHost::kRingSlots] = {};
        int count = CAsioHost::kRingSlots;
        m_host->GetDriverOutputNames(names, &count);
        return std::vector<std::string>(names, names + count);
    }
    // Counts traces and not occurrences: a trace that holds the fragment twice adds one.
    int CountTraces(const std::string& fragment) const {
        int count = 0;
        for (const auto& text : m_output.Texts()) {
            count += text.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Declared before m_host and so destroyed after it: the library is still held open while the
    // host goes.
    CFakeAsioLibrary m_library;
    std::unique_ptr<CAsioHost> m_host = std::make_unique<CAsioHost>();
    // Loads and starts not yet undone. A test that calls the host directly must adjust these
    // itself, or the teardown will undo too few.
    int m_loads = 0;
    int m_starts = 0;
};

// Channel lists for scripts.
inline std::vector<FakeAsioChannel> Channels(int count, const std::string& prefix,
                                             ASIOSampleType type = ASIOSTInt32LSB) {
    std::vector<FakeAsioChannel> channels;
    for (int i = 0; i < count; ++i) {
        // Numbered from 1: two channels with the prefix "In" are "In 1" and "In 2".
        channels.push_back({prefix + " " + std::to_string(i + 1), type});
    }
    return channels;
}

}  // namespace nubrix::test
