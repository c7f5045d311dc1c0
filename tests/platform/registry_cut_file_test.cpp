// A store cut short (a copy that stopped, a disk that filled under another tool) is
// never read as if it were whole: each prefix of a store our writer wrote is either read
// with correct values only or reported as damaged once and left as it is.
#include <algorithm>

#include "tests/platform/registry_fixture.h"

namespace nubrix::test {
namespace {

struct StoredValue {
    std::string key;
    const char* name;
    DWORD type;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> Dword(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> Text(const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text + u'\0') {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// A small profile: texts, numbers and a protected password of several hex lines.
std::vector<StoredValue> Profile() {
    const std::string base = ".Default\\Software\\Quillon\\Nubrix";
    const std::string profile = base + "\\Default";
    const std::string iface = profile + "\\000";
    std::vector<std::uint8_t> blob;
    for (int i = 0; i < 86; ++i) {
        blob.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    return {
        {base, "Profile", REG_SZ, Text(u"Default")},
        {profile, "ServerIPAddress", REG_SZ, Text(u"10.0.0.1")},
        {profile, "DataIpPort", REG_DWORD, Dword(1000)},
        {profile, "ClientIPAddress", REG_SZ, Text(u"")},
        {iface, "UserName", REG_SZ, Text(u"desk 1")},
        {iface, "Password", REG_BINARY, blob},
        {iface, "AudioInputLevel", REG_DWORD, Dword(15)},
        {iface, "LogicInput0", REG_DWORD, Dword(0xFFFFFFFF)},
        {iface, "AudioOutputDevice", REG_SZ, Text(u"Speakers (USB)")},
    };
}

TEST_F(RegistryStoreTest, EveryPrefixOfAStoreIsReadCorrectlyOrReportedDamaged) {
    const std::vector<StoredValue> values = Profile();
    for (const StoredValue& value : values) {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_USERS, value.key), ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue(value.name, value.type, value.data.data(), value.data.size()),
                  ERROR_SUCCESS);
    }
    const std::string whole = ReadFileBytes(UsersFile());
    ASSERT_FALSE(whole.empty());

    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const std::string cut = whole.substr(0, length);
        WriteFileBytes(UsersFile(), cut);
        ForgetCache();
        RegistryTraceLines::Take();
        bool damaged = false;
        std::size_t present = 0;
        for (const StoredValue& value : values) {
            CRegKey key;
            const LONG opened = key.Open(HKEY_USERS, value.key, KEY_READ);
            if (opened == ERROR_REGISTRY_CORRUPT) {
                damaged = true;
                break;
            }
            if (opened == ERROR_FILE_NOT_FOUND) {
                continue;
            }
            ASSERT_EQ(opened, ERROR_SUCCESS) << length;
            DWORD type = REG_NONE;
            std::vector<std::uint8_t> data;
            const LONG read = key.QueryValue(value.name, &type, &data);
            if (read == ERROR_FILE_NOT_FOUND) {
                continue;
            }
            ASSERT_EQ(read, ERROR_SUCCESS) << length;
            // A value read from a cut file must be the value that was stored.
            ASSERT_TRUE(type == value.type && data == value.data)
                << value.name << " read wrongly from the store cut after " << length
                << " bytes, which ends in: "
                << cut.substr(cut.size() - std::min<std::size_t>(cut.size(), 40));
            ++present;
        }
        if (!damaged) {
            // Only a cut at a line end can pass for a whole file; every value it kept is
            // right.
            EXPECT_TRUE(cut.ends_with('\n')) << length;
            if (length == whole.size()) {
                EXPECT_EQ(present, values.size());
            }
            EXPECT_TRUE(RegistryTraceLines::Take().empty()) << length;
            continue;
        }
        // Damaged: never written over, and reported once however often it is used.
        CRegKey writer;
        EXPECT_EQ(writer.Create(HKEY_USERS, "After"), ERROR_REGISTRY_CORRUPT) << length;
        EXPECT_EQ(ReadFileBytes(UsersFile()), cut) << length;
        const std::vector<std::string> lines = RegistryTraceLines::Take();
        ASSERT_EQ(lines.size(), 1u) << length;
        EXPECT_NE(lines[0].find(" is damaged ("), std::string::npos) << lines[0];
        if (length == whole.size()) {
            ADD_FAILURE() << "the whole store is refused: " << lines[0];
        }
    }
}

}  // namespace
}  // namespace nubrix::test
