// The ASIO driver list is built by whichever audio thread asks for it first; threads
// that ask at the same moment must all get the one list (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_rx_filter.h"
#include "platform/asio/asio_drivers.h"
#include "platform/coreaudio/com.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/fakes/scripted_audio/scripted_backend.h"
#include "tests/support/temp_dir.h"

namespace nubrix::test {
namespace {

// Each round drops the list, releases six threads together and has each reach the list twice,
// through a device lookup and through a direct request. Once they have joined, the pointers they
// saw are compared with the current one. The registry location, the audio backend and the driver
// list outlive the test body, so its end resets them.
TEST(AsioDriverListRace, ThreadsAskingTogetherShareOneList) {
    TempDir dir;
    registry::SetStoreLocation({dir.File("machine"), dir.File("user")});
    for (const char* name : {"Card ASIO", "Lynx"}) {
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  key.Create(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\ASIO\\") + name));
        ASSERT_EQ(ERROR_SUCCESS, key.SetStringValue("Path", "/nonexistent/driver.so"));
    }
    // No endpoint, so every device lookup goes on to the driver list.
    auto backend = coreaudio::InstallScriptedAudioBackend();
    std::unique_ptr<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MMDeviceEnumerator, &enumerator));
    std::unique_ptr<IMMDeviceCollection> collection;
    ASSERT_EQ(S_OK, enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection));
    CAudioRxFilter filter;

    constexpr int kRounds = 10;
    constexpr int kThreads = 6;
    std::atomic<int> found{0};
    int lists = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Without this only the first round could race to build the list. No thread of the
        // previous round is left to use the old one.
        DeleteAsioDriverList();
        std::latch start(kThreads);
        std::vector<CAsioDrivers*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The index is captured by value because the loop changes it while earlier threads
            // run.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                UINT index = 0;
                BYTE isAsio = 0;
                if (filter.SelectDevice(collection.get(), "Lynx (ASIO)", &index, &isAsio) &&
                    isAsio == 1) {
                    ++found;
                }
                // Each thread writes only its own element of a vector sized beforehand, so no lock
                // is needed.
                seen[static_cast<std::size_t>(t)] = GetAsioDriverList();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // The comparison must come before the next round's delete, which makes these pointers
        // stale.
        for (CAsioDrivers* list : seen) {
            if (list != nullptr && list == GetAsioDriverList()) {
                ++lists;
            }
        }
    }
    // Ten rounds of six threads make 60 for both counts.
    EXPECT_EQ(kRounds * kThreads, found.load());
    EXPECT_EQ(kRounds * kThreads, lists);
    ASSERT_NE(nullptr, GetAsioDriverList());
    EXPECT_EQ(2, GetAsioDriverList()->asioGetNumDev());

    DeleteAsioDriverList();
    coreaudio::SetAudioBackend(nullptr);
    registry::ResetStoreLocation();
}

}  // namespace
}  // namespace nubrix::test
