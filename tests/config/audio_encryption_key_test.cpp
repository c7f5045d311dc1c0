/*
 * Checks which stored registry values g_appProfile accepts as an audio key. The fixture moves the
 * registry into a temporary directory and selects the profile, and the one test then writes a
 * value per case through CRegKey and reads it back through the global object. Because that object
 * outlives a test, it is closed before each case and again in teardown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "config/device_registry.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/support/temp_dir.h"

namespace {

using nubrix::test::TempDir;

const std::string kProfileKey = ".Default\\Software\\Quillon\\Nubrix\\Default";

class AudioEncryptionKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("machine"));
        std::filesystem::create_directories(m_dir.File("user"));
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        // Needs the store location set first, since choosing a profile writes to the registry.
        CDeviceRegistry::InitProfile("");
    }
    void TearDown() override {
        // Closed while its store is still in place, so no open key is carried into a later test.
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }

    TempDir m_dir;
};

// Only a REG_BINARY of exactly 32 bytes is a key; anything else reads as 32 zeros.
TEST_F(AudioEncryptionKeyTest, OnlyThirtyTwoBinaryBytesAreAKey) {
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Runs from 0xF0 down to 0xD1, so no two bytes are alike and none is zero.
        key[i] = static_cast<std::uint8_t>(0xF0 - i);
    }
    struct Case {
        const char* name;
        bool store;
        DWORD type;
        std::vector<std::uint8_t> bytes;
        bool read;
    };
    const Case cases[] = {
        {"missing", false, REG_NONE, {}, false},
        {"32 bytes", true, REG_BINARY, key, true},
        {"31 bytes", true, REG_BINARY, std::vector<std::uint8_t>(key.begin(), key.end() - 1),
         false},
        {"33 bytes", true, REG_BINARY, std::vector<std::uint8_t>(33, 0x11), false},
        {"empty", true, REG_BINARY, {}, false},
        {"number", true, REG_DWORD, {1, 2, 3, 4}, false},
        {"32 bytes of text type", true, REG_SZ, key, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_appProfile.Close();
        CRegKey profile;
        ASSERT_EQ(profile.Create(HKEY_USERS, kProfileKey), static_cast<LONG>(ERROR_SUCCESS));
        // Removes the value left by the case before; the result is ignored, as there may be none.
        profile.DeleteValue("AudioEncryptionKey");
        if (c.store) {
            ASSERT_EQ(profile.SetValue("AudioEncryptionKey", c.type, c.bytes.data(),
                                       static_cast<ULONG>(c.bytes.size())),
                      static_cast<LONG>(ERROR_SUCCESS));
        }
        std::uint8_t out[CDeviceRegistry::kAudioEncryptionKeyBytes];
        // A filler that is neither key nor zero shows that a refused value still overwrites the
        // buffer.
        std::fill(std::begin(out), std::end(out), 0xCC);
        EXPECT_EQ(g_appProfile.GetAudioEncryptionKey(out), c.read);
        const std::vector<std::uint8_t> expected =
            c.read ? key : std::vector<std::uint8_t>(sizeof out, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(std::begin(out), std::end(out)), expected);
    }
}

}  // namespace
