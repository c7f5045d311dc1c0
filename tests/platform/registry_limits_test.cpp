// The registry's own limits on names and depth: what the program may store up to them,
// what it may not, and a file beyond them, which is damaged and never written over.
#include <filesystem>
#include <ostream>

#include "tests/platform/registry_fixture.h"

namespace nubrix::test {
namespace {

std::string Repeat(const std::string& part, int times, const std::string& separator = "") {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += (i == 0 ? "" : separator) + part;
    }
    return text;
}

const std::string kUmlaut = "\xC3\xA4";         // one UTF-16 unit in two bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";  // two UTF-16 units

struct LimitCase {
    const char* name;
    std::string keyPath;    // created below HKEY_USERS
    std::string valueName;  // then set in it, unless null
    LONG expected;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

class RegistryLimitTest : public RegistryStoreTest,
                          public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RegistryLimitTest, StoresUpToTheLimitAndRefusesBeyond) {
    const LimitCase& c = GetParam();
    CRegKey key;
    LONG result = key.Create(HKEY_USERS, c.keyPath);
    if (result == ERROR_SUCCESS && !c.valueName.empty()) {
        result = key.SetDWORDValue(c.valueName.c_str(), 1);
    }
    EXPECT_EQ(result, c.expected);
    if (c.expected != ERROR_SUCCESS) {
        return;
    }
    // What was stored comes back from the file.
    ForgetCache();
    ASSERT_EQ(key.Open(HKEY_USERS, c.keyPath), ERROR_SUCCESS);
    if (!c.valueName.empty()) {
        DWORD value = 0;
        EXPECT_EQ(key.QueryDWORDValue(c.valueName.c_str(), value), ERROR_SUCCESS);
    }
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, RegistryLimitTest,
    ::testing::Values(
        LimitCase{"KeyNameOf255Characters", "A\\" + Repeat(kUmlaut, 255), "", ERROR_SUCCESS},
        LimitCase{"KeyNameOf256Characters", "A\\" + Repeat("k", 256), "", ERROR_INVALID_PARAMETER},
        LimitCase{"KeyNameOf256Utf16Units", "A\\" + Repeat(kEmoji, 128), "",
                  ERROR_INVALID_PARAMETER},
        LimitCase{"KeyOf512Levels", Repeat("k", 512, "\\"), "v", ERROR_SUCCESS},
        LimitCase{"KeyOf513Levels", Repeat("k", 513, "\\"), "", ERROR_INVALID_PARAMETER},
        LimitCase{"ValueNameOf16383Characters", "A", Repeat(kUmlaut, 16383), ERROR_SUCCESS},
        LimitCase{"ValueNameOf16384Characters", "A", Repeat("v", 16384), ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, KeyBelowTheDeepestLevelIsRefused) {
    CRegKey deepest;
    ASSERT_EQ(deepest.Create(HKEY_USERS, Repeat("k", 511, "\\")), ERROR_SUCCESS);
    CRegKey below;
    EXPECT_EQ(below.Create(deepest, "last"), ERROR_SUCCESS);
    EXPECT_EQ(below.Create(below, "beyond"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(below.Path(), Repeat("k", 511, "\\") + "\\last");
}

TEST_F(RegistryStoreTest, TooDeepFileIsDamagedAndNeverWritten) {
    // 20 KB that would write back as some 100 MB, every parent with its own section.
    const std::string deep =
        "Windows Registry Editor Version 5.00\n\n[HKEY_USERS" + Repeat("\\a", 10000) + "]\n";
    std::filesystem::create_directories(m_machine);
    WriteFileBytes(UsersFile(), deep);
    for (int attempt = 0; attempt < 2; ++attempt) {
        CRegKey key;
        EXPECT_EQ(key.Create(HKEY_USERS, "B"), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(key.Open(HKEY_USERS, "", KEY_READ), ERROR_REGISTRY_CORRUPT);
    }
    EXPECT_EQ(ReadFileBytes(UsersFile()), deep);
    EXPECT_EQ(RegistryTraceLines::Take(),
              std::vector<std::string>{"***ERROR*** Registry file " + UsersFile() +
                                       " is damaged (line 3: a key more than 512 levels deep); "
                                       "its values are not used and the file is left unchanged"});
}

}  // namespace
}  // namespace nubrix::test
