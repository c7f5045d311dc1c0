/*
 * Runs CDeviceRegistry against a registry kept in a temporary folder and compares its accessors
 * with the raw values in the store. A typical test plants values through CRegKey, calls the class,
 * and reads the key back through the ReadRaw helpers, so an error in a setter can't be hidden by a
 * matching one in the getter. The tests are mostly tables whose rows often share one key, which
 * makes the clean-up at the start or end of a row part of the test. The store location, the chosen
 * profile and g_appProfile are shared by the whole process, so the fixture sets or resets them
 * around each test. The dotted address test alone needs no store: it compares the parser with the
 * platform's inet_addr.
 */
#include "config/device_registry.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "config/dotted_address.h"
#include "platform/registry/store.h"
#include "platform/win32/text.h"
#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

namespace {

using nubrix::test::TempDir;

// Path below HKEY_USERS, where the machine store keeps the settings; kUserBase is its counterpart
// below HKEY_CURRENT_USER, used when the machine store can't be written.
const std::string kMachineBase = ".Default\\Software\\Quillon\\Nubrix";
const std::string kUserBase = "Software\\Quillon\\Nubrix";
// Built from kMachineBase during static initialisation, so it has to stay below it in this file.
const std::string kProfileKey = kMachineBase + "\\Default";

// Opens for reading only, so the check itself never creates the key it asks about. An open that
// fails for another reason also counts as absent.
bool KeyExists(HKEY root, const std::string& path) {
    CRegKey key;
    return key.Open(root, path, KEY_READ) == ERROR_SUCCESS;
}

// The value as stored; nullopt when it or its key is missing.
struct RawValue {
    // The registry type as stored, such as REG_BINARY, which tells a protected password from one
    // kept as text.
    DWORD type;
    std::vector<std::uint8_t> bytes;
};
// Takes a value of whatever type and hands over its bytes unconverted, so a test can look at the
// stored form rather than at what an accessor makes of it.
std::optional<RawValue> ReadRaw(HKEY root, const std::string& path, const char* name) {
    CRegKey key;
    RawValue value{};
    if (key.Open(root, path, KEY_READ) != ERROR_SUCCESS ||
        key.QueryValue(name, &value.type, &value.bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ReadRawText(HKEY root, const std::string& path, const char* name) {
    CRegKey key;
    std::string text;
    // Room for 1000 characters, far more than the longest text the tests read back.
    ULONG chars = 1000;
    if (key.Open(root, path, KEY_READ) != ERROR_SUCCESS ||
        key.QueryStringValue(name, &text, &chars) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return text;
}

// Looks below HKEY_USERS only, as the numbers are checked only in the machine store. The optional
// keeps a missing value apart from a stored 0, which matters where a test shows that a default was
// not written.
std::optional<DWORD> ReadRawDword(const std::string& path, const char* name) {
    CRegKey key;
    DWORD value = 0;
    if (key.Open(HKEY_USERS, path, KEY_READ) != ERROR_SUCCESS ||
        key.QueryDWORDValue(name, value) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Needles should be made of bytes below 0x80: where char is signed, a higher byte compares as a
// negative number with the unsigned haystack and never matches. The ASCII passwords searched for
// meet this in UTF-16 as well, where every second byte is 0.
bool Contains(const std::vector<std::uint8_t>& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The text as UTF-16 little-endian bytes in a std::string: "AB" becomes 41 00 42 00. The zeros are
// part of the content, so the result must be used with its length and not as a C string.
std::string Utf16Bytes(const std::string& text) {
    std::string bytes;
    nubrix::text::AppendUtf16Le(text, &bytes);
    return bytes;
}

// A private registry with the profile "Default" chosen, as at a start without
// "/profile". Keys below are written directly, as an earlier run would have left them.
class DeviceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("machine"));
        std::filesystem::create_directories(m_dir.File("user"));
        // Must come before InitProfile, which writes the profile name into the base key of
        // whichever store is in force at that moment.
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("");
    }
    // g_appProfile outlives the fixture and may still hold a key of this test's store. It is
    // closed before the location is reset, so that the next test opens it anew in its own store.
    void TearDown() override {
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }

    // The key, created with its parents.
    static CRegKey Stored(const std::string& path) {
        // Create opens a key that is already there and leaves its values alone, so the rows of a
        // table can call this again for the same path. Used as a temporary, the returned key
        // closes at the end of the statement.
        CRegKey key;
        EXPECT_EQ(key.Create(HKEY_USERS, path), static_cast<LONG>(ERROR_SUCCESS));
        return key;
    }

    TempDir m_dir;
};

// An empty name selects the key "Default" but is still shown as empty, so the stored name and the
// shown name are separate columns. InitProfile records the name in the base key, and the profile's
// own key appears only with the first value written to it.
TEST_F(DeviceRegistryTest, ProfileNameChoosesKeyAndIsKeptAsGiven) {
    struct Case {
        const char* given;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {{"", "Default", ""},
                          {"Studio B", "Studio B", "Studio B"},
                          {"MixedCase", "MixedCase", "MixedCase"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        CDeviceRegistry::InitProfile(c.given);
        const std::string profileKey = kMachineBase + "\\" + c.stored;
        EXPECT_EQ(ReadRawText(HKEY_USERS, kMachineBase, "Profile"), std::string(c.stored));
        EXPECT_FALSE(KeyExists(HKEY_USERS, profileKey)) << "only the base key is created";

        // A start value that no row expects: the first row expects empty text, which an untouched
        // string would not give.
        std::string shown = "stale";
        CDeviceRegistry::GetProfileName(&shown, 51);
        EXPECT_EQ(shown, c.shown);

        // kProfileKeyIndex addresses the profile key itself instead of a numbered interface subkey
        // below it.
        CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
        EXPECT_TRUE(profile.SetServerIPAddress("10.0.0.9"));
        EXPECT_EQ(ReadRawText(HKEY_USERS, profileKey, "ServerIPAddress"), "10.0.0.9");
    }
}

// Three independent reasons for a machine store that can't be written, all with the same result:
// the profile name, the interface values and the password go to HKEY_CURRENT_USER and are read
// back from there.
TEST_F(DeviceRegistryTest, UnwritableMachineStoreFallsBackToCurrentUser) {
    enum class Unwritable { kPermissionBits, kBelowARegularFile, kLockHeldByAnother };
    struct Case {
        const char* name;
        Unwritable why;
    };
    const Case cases[] = {{"read-only folder", Unwritable::kPermissionBits},
                          {"folder below a regular file", Unwritable::kBelowARegularFile},
                          {"lock held by another program", Unwritable::kLockHeldByAnother}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores permission bits.
        if (c.why == Unwritable::kPermissionBits && geteuid() == 0) {
            // For root the folder would stay writable, no fallback would happen and the row would
            // fail for no fault of the class.
            continue;
        }
        TempDir dir;
        std::string machine = dir.File("machine");
        // Declared outside the branches so that the lock is held until the end of the row, and
        // after dir so that it is released before the folder object is destroyed.
        std::optional<nubrix::test::HeldLock> held;
        if (c.why == Unwritable::kPermissionBits) {
            std::filesystem::create_directories(machine);
            // Mode 0500 lets the owner list and enter the folder but create nothing in it.
            ASSERT_EQ(chmod(machine.c_str(), 0500), 0);
        } else if (c.why == Unwritable::kBelowARegularFile) {
            nubrix::test::WriteFileBytes(dir.File("plain"), "not a folder");
            // A path that runs through a regular file can't be created by anyone, root included,
            // so this row also works where the permission row is skipped.
            machine = dir.File("plain") + "/machine";
        } else {
            std::filesystem::create_directories(machine);
            // The lock file that goes with the store file of HKEY_USERS; it has to be held before
            // InitProfile makes its first write.
            held.emplace(machine + "/HKEY_USERS.reg.lock");
            ASSERT_TRUE(held->IsHeld());
        }
        std::filesystem::create_directories(dir.File("user"));
        nubrix::registry::SetStoreLocation({machine, dir.File("user")});
        CDeviceRegistry::InitProfile("Night");

        EXPECT_EQ(ReadRawText(HKEY_CURRENT_USER, kUserBase, "Profile"), "Night");
        CDeviceRegistry iface(3);
        EXPECT_TRUE(iface.SetAudioInputDevice(1, "Mic"));
        EXPECT_EQ(ReadRawText(HKEY_CURRENT_USER, kUserBase + "\\Night\\003", "AudioInputDevice"),
                  "Mic");
        // The password is protected in the user's scope there and still reads back.
        EXPECT_TRUE(iface.SetUserNameAndPassword("ann", "pw1"));
        std::string name, password;
        ULONG nameCapacity = 21, passwordCapacity = 21;
        iface.GetUserNameAndPassword(&name, &nameCapacity, &password, &passwordCapacity);
        EXPECT_EQ(password, "pw1");
        // Gives the owner write access again so that the folder can be cleared away. In the
        // regular-file row the path doesn't exist, the call fails and nothing changes, which is
        // why its result is not checked.
        chmod(machine.c_str(), 0700);
    }
}

TEST_F(DeviceRegistryTest, NoBaseKeyMeansDefaultsAndLostWrites) {
    nubrix::test::WriteFileBytes(m_dir.File("plain"), "x");
    // Both locations run through the regular file "plain", so the fallback to the current user
    // fails as well and no base key exists anywhere.
    nubrix::registry::SetStoreLocation({m_dir.File("plain") + "/m", m_dir.File("plain") + "/u"});
    CDeviceRegistry::InitProfile("");

    CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
    // Without a base key nothing crashes or throws: setters and Create report false, the port
    // getter still delivers its default of 1000, and an interface counts as not existing.
    EXPECT_FALSE(profile.Create());
    std::uint16_t port = 0;
    profile.GetDataIpPort(&port);
    EXPECT_EQ(port, 1000);
    EXPECT_FALSE(profile.SetServerIPAddress("10.0.0.1"));
    EXPECT_FALSE(CDeviceRegistry(5).Exists());
}

// The subkey name is the index padded with zeros to three digits, so 7 is stored below "007" and
// 42 below "042".
TEST_F(DeviceRegistryTest, InterfaceIndexNamesItsSubkey) {
    struct Case {
        std::int32_t index;
        const char* subkey;
    };
    for (const Case& c : {Case{0, "000"}, Case{7, "007"}, Case{42, "042"}, Case{199, "199"}}) {
        SCOPED_TRACE(c.subkey);
        CDeviceRegistry iface(c.index);
        EXPECT_TRUE(iface.SetLogicProtocol("Type A"));
        EXPECT_EQ(ReadRawText(HKEY_USERS, kProfileKey + "\\" + c.subkey, "LogicProtocol"),
                  "Type A");
    }
}

// Exists is more than a query: a subkey without a usable user name is deleted by the call. The
// exists and keptAfter columns record the answer and that side effect separately.
TEST_F(DeviceRegistryTest, ExistsKeepsNamedInterfacesAndDeletesUnnamedOnes) {
    struct Case {
        const char* name;
        std::function<void(CRegKey&)> fill;  // null: no subkey at all
        bool exists;
        bool keptAfter;
    };
    const Case cases[] = {
        {"missing subkey", nullptr, false, false},
        {"named", [](CRegKey& k) { k.SetStringValue("UserName", "alice"); }, true, true},
        {"empty name", [](CRegKey& k) { k.SetStringValue("UserName", ""); }, false, false},
        {"no name value", [](CRegKey& k) { k.SetDWORDValue("AudioInputLevel", 4); }, false, false},
        {"name of wrong type", [](CRegKey& k) { k.SetDWORDValue("UserName", 1); }, false, false},
        // Longer than the login field: still a name, so the interface is kept.
        {"over-long name", [](CRegKey& k) { k.SetStringValue("UserName", std::string(40, 'n')); },
         true, true},
    };
    CRegKey profileKey = Stored(kProfileKey);
    // A witness in the parent key: read again after each row, it shows that removing a subkey
    // leaves the profile's own values alone.
    profileKey.SetStringValue("ServerIPAddress", "10.0.0.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kProfileKey + "\\012";
        if (c.fill) {
            // Lives in its own block so that the handle is closed before Exists may delete the
            // subkey.
            CRegKey sub = Stored(path);
            c.fill(sub);
        }
        CDeviceRegistry iface(12);
        EXPECT_EQ(iface.Exists(), c.exists);
        EXPECT_EQ(KeyExists(HKEY_USERS, path), c.keptAfter);
        EXPECT_EQ(ReadRawText(HKEY_USERS, kProfileKey, "ServerIPAddress"), "10.0.0.2");
        iface.Close();
        // Rows share subkey "012", and the rows with a name leave it behind; without this the next
        // row would start with an old UserName.
        CDeviceRegistry(12).Delete();
    }
}

TEST_F(DeviceRegistryTest, DeleteRemovesOnlyInterfaceSubkeys) {
    CRegKey sub = Stored(kProfileKey + "\\004");
    sub.SetStringValue("UserName", "bob");
    sub.Close();

    // The profile key exists here because Stored created it as the parent of "004". Delete on the
    // profile index must refuse, since success would take every interface below it along.
    CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
    EXPECT_FALSE(profile.Delete());
    EXPECT_TRUE(KeyExists(HKEY_USERS, kProfileKey));

    CDeviceRegistry iface(4);
    EXPECT_TRUE(iface.Exists());
    EXPECT_TRUE(iface.Delete());
    EXPECT_FALSE(KeyExists(HKEY_USERS, kProfileKey + "\\004"));
    EXPECT_TRUE(iface.Delete()) << "true whether or not there was a subkey";
}

TEST_F(DeviceRegistryTest, FailedOpenIsRetriedByTheNextAccessor) {
    // Built while the profile key is still missing, so its first getter can't open anything and
    // yields empty text. A second object then creates the key, and the first must try the open
    // again instead of remembering the failure.
    CDeviceRegistry early(CDeviceRegistry::kProfileKeyIndex);
    std::string text = "stale";
    ULONG capacity = 51;
    early.GetClientIPAddress(&text, &capacity);
    EXPECT_EQ(text, "");

    CDeviceRegistry(CDeviceRegistry::kProfileKeyIndex).SetClientIPAddress("127.0.0.2");
    early.GetClientIPAddress(&text, &capacity);
    EXPECT_EQ(text, "127.0.0.2");
}

// Both getters answer 1000 when nothing is stored, but only GetDataIpPort saves that default. The
// secondary port is asked for first because the data port's write creates the key and would spoil
// the check that no key appeared.
TEST_F(DeviceRegistryTest, PortDefaultsWriteBackOnlyTheDataPort) {
    CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
    std::uint16_t port = 0;
    profile.GetSecondaryServerIpPort(&port);
    EXPECT_EQ(port, 1000);
    EXPECT_FALSE(KeyExists(HKEY_USERS, kProfileKey));

    profile.GetDataIpPort(&port);
    EXPECT_EQ(port, 1000);
    EXPECT_EQ(ReadRawDword(kProfileKey, "DataIpPort"), 1000u) << "written back, creating the key";

    // Asked again now that the key exists: the default is still not stored, so its absence before
    // was not just for want of a key.
    profile.GetSecondaryServerIpPort(&port);
    EXPECT_EQ(port, 1000);
    EXPECT_FALSE(ReadRawDword(kProfileKey, "SecondaryServerIpPort").has_value());
}

TEST_F(DeviceRegistryTest, NumberValuesAndTheirDefaults) {
    using Getter = std::function<std::int64_t(CDeviceRegistry&)>;
    struct Case {
        const char* value;
        // A nullopt row removes the value, which is a different case from a stored 0.
        std::optional<DWORD> stored;
        Getter get;
        std::int64_t expected;
    };
    // The getters deliver bool, 16-bit and 32-bit signed values; returning std::int64_t lets one
    // column of expected values hold them all. Where a default is tested, the local starts with
    // another value, such as 99 or 7, so a getter that writes nothing is noticed.
    const Getter inputLevel = [](CDeviceRegistry& r) {
        std::uint16_t v = 0;
        r.GetAudioInputLevel(1, &v);
        return v;
    };
    const Getter outputVolume = [](CDeviceRegistry& r) {
        std::int32_t v = 99;
        r.GetAudioOutputVolume(&v);
        return v;
    };
    const Getter logicOutput1 = [](CDeviceRegistry& r) {
        std::int32_t v = 0;
        r.GetLogicOutput(1, &v);
        return v;
    };
    const Getter logicInput0 = [](CDeviceRegistry& r) {
        std::int32_t v = 0;
        r.GetLogicInput(0, &v);
        return v;
    };
    const Getter automaticLogin = [](CDeviceRegistry& r) {
        bool v = true;
        r.GetAutomaticLogin(&v);
        return v ? 1 : 0;
    };
    const Getter inputChannel = [](CDeviceRegistry& r) {
        std::int32_t v = 7;
        r.GetAudioInputChannel(&v);
        return v;
    };
    // An input level of 0 counts as unset and gives 15, and only the low 16 bits are used: 0x10028
    // gives 0x0028, which is 40. The volume loses its sign: 0xFFFFFFFB is -5 and reads as 5, while
    // 0x80000000 has no positive counterpart in 32 bits and stays INT32_MIN. A missing logic
    // selection is -1, because 0 could be a real one, and 0x103 shows that a selection is not cut
    // to a byte. A stored 2 is enough for a true automatic login.
    const Case cases[] = {
        {"AudioInputLevel", 0u, inputLevel, 15},
        {"AudioInputLevel", 40u, inputLevel, 40},
        {"AudioInputLevel", std::nullopt, inputLevel, 15},
        {"AudioInputLevel", 0x10028u, inputLevel, 40},
        {"AudioOutputVolume", 0xFFFFFFFBu, outputVolume, 5},
        {"AudioOutputVolume", std::nullopt, outputVolume, 0},
        {"AudioOutputVolume", 0x80000000u, outputVolume, INT32_MIN},
        {"LogicOutput1", std::nullopt, logicOutput1, -1},
        {"LogicInput0", 0x103u, logicInput0, 0x103},
        {"AutomaticLogin", 2u, automaticLogin, 1},
        {"AutomaticLogin", std::nullopt, automaticLogin, 0},
        {"AudioInputChannel", std::nullopt, inputChannel, 0},
        {"AudioInputChannel", 2u, inputChannel, 2},
    };
    const std::string path = kProfileKey + "\\020";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.stored ? " stored" : " missing"));
        {
            CRegKey sub = Stored(path);
            // Rows with the same value name follow each other, so a "missing" row would otherwise
            // find the number of the row before it.
            sub.DeleteValue(c.value);
            if (c.stored) {
                sub.SetDWORDValue(c.value, *c.stored);
            }
        }
        CDeviceRegistry iface(20);
        EXPECT_EQ(c.get(iface), c.expected);
    }
}

// Text is not converted to a number: the stored "40" gives the default level 15 and "3" gives the
// selection -1, exactly as if neither value were there.
TEST_F(DeviceRegistryTest, NumberStoredAsTextCountsAsMissing) {
    CRegKey sub = Stored(kProfileKey + "\\001");
    sub.SetStringValue("AudioInputLevel", "40");
    sub.SetStringValue("LogicOutput0", "3");
    CDeviceRegistry iface(1);
    std::uint16_t level = 0;
    iface.GetAudioInputLevel(1, &level);
    EXPECT_EQ(level, 15);
    std::int32_t selection = 0;
    iface.GetLogicOutput(0, &selection);
    EXPECT_EQ(selection, -1);
}

// The getter also migrates. With only AudioInputPin stored it returns that text, writes it to
// AudioInputConnector and deletes the pin; with both stored the connector wins and the pin is left
// where it is.
TEST_F(DeviceRegistryTest, LegacyInputPinMovesToConnector) {
    struct Case {
        const char* name;
        const char* connector;  // null: not stored
        const char* pin;
        const char* expected;
        bool pinRemains;
    };
    const Case cases[] = {
        {"pin only", nullptr, "Line In", "Line In", false},
        {"both", "Microphone", "Line In", "Microphone", true},
        {"neither", nullptr, nullptr, "", false},
    };
    const std::string path = kProfileKey + "\\030";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CRegKey sub = Stored(path);
            // Both values go, since the first row ends with a migrated connector and the second
            // with both values in place.
            sub.DeleteValue("AudioInputConnector");
            sub.DeleteValue("AudioInputPin");
            if (c.connector != nullptr) {
                sub.SetStringValue("AudioInputConnector", c.connector);
            }
            if (c.pin != nullptr) {
                sub.SetStringValue("AudioInputPin", c.pin);
            }
        }
        CDeviceRegistry iface(30);
        std::string text = "stale";
        ULONG capacity = 100;
        iface.GetAudioInputConnector(1, &text, &capacity);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(ReadRaw(HKEY_USERS, path, "AudioInputPin").has_value(), c.pinRemains);
        // In the row without a pin nothing is migrated, so there is no stored connector to
        // compare.
        if (c.pin != nullptr) {
            EXPECT_EQ(ReadRawText(HKEY_USERS, path, "AudioInputConnector"),
                      std::string(c.expected));
        }
    }
}

// Trimming happens in the getter alone: the last check of each row finds the stored text with its
// white space still there. A change that wrote the trimmed name back would fail here.
TEST_F(DeviceRegistryTest, DeviceNamesLoseTrailingWhiteSpaceOnlyWhenRead) {
    using Getter = std::function<void(CDeviceRegistry&, std::string*, ULONG*)>;
    struct Case {
        const char* value;
        std::string stored;
        std::string expected;
        Getter get;
    };
    const Getter input = [](CDeviceRegistry& r, std::string* t, ULONG* n) {
        r.GetAudioInputDevice(1, t, n);
    };
    const Getter output = [](CDeviceRegistry& r, std::string* t, ULONG* n) {
        r.GetAudioOutputDevice(1, t, n);
    };
    // Output device 1 is stored without a number, device 2 as "AudioOutputDevice2".
    const Getter speaker = [](CDeviceRegistry& r, std::string* t, ULONG* n) {
        r.GetAudioOutputDevice(2, t, n);
    };
    // Spaces, tabs, line ends, vertical tabs and form feeds go from the end only, so "  Mic" keeps
    // its leading spaces and a name of nothing but spaces becomes empty. In the NBSP row the
    // ordinary space stays too, because the two bytes C2 A0 behind it are not white space to the
    // getter and end the trimming.
    const Case cases[] = {
        {"AudioInputDevice", "Speakers (USB) \t\r", "Speakers (USB)", input},
        {"AudioInputDevice", "   ", "", input},
        {"AudioInputDevice", "  Mic\n\v\f", "  Mic", input},
        {"AudioOutputDevice", "Headset \xC2\xA0", "Headset \xC2\xA0", output},  // NBSP stays
        {"AudioOutputDevice", "Headset  ", "Headset", output},
        {"AudioOutputDevice2", "Desk Speaker\t", "Desk Speaker", speaker},
    };
    const std::string path = kProfileKey + "\\040";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + (" '" + c.stored + "'"));
        Stored(path).SetStringValue(c.value, c.stored);
        CDeviceRegistry iface(40);
        std::string text = "stale";
        ULONG capacity = 100;
        c.get(iface, &text, &capacity);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(ReadRawText(HKEY_USERS, path, c.value), c.stored);
    }

    CDeviceRegistry iface(40);
    // For a device number it doesn't know, the getter returns without writing, so a caller has to
    // give the string a value of its own first.
    std::string untouched = "keep";
    ULONG capacity = 100;
    iface.GetAudioInputDevice(2, &untouched, &capacity);
    EXPECT_EQ(untouched, "keep") << "only device 1 has an input device";
}

TEST_F(DeviceRegistryTest, TextThatDoesNotFitReadsEmpty) {
    // GetGpioDevice counts from 0 while the value names count from 1: index 1 reads "GpioDevice2".
    Stored(kProfileKey).SetStringValue("GpioDevice2", "USB-4761,BID#0");  // 14 characters
    CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
    std::string text;
    // The capacity includes the terminating zero, so 14 characters need 15. One too few gives
    // empty text, not a shortened name that could match a different device.
    ULONG capacity = 14;
    profile.GetGpioDevice(1, &text, &capacity);
    EXPECT_EQ(text, "");
    EXPECT_EQ(capacity, 14u) << "the capacity is input only";
    capacity = 15;
    profile.GetGpioDevice(1, &text, &capacity);
    EXPECT_EQ(text, "USB-4761,BID#0");
}

TEST(DottedAddressTest, MatchesInetAddr) {
    const char* cases[] = {"192.168.1.20", "10.0.0.1",   "1.2.3",
                           "1.2",          "16909060",   "0x7f.1",
                           "0X7F.0.0.1",   "010.0.0.1",  "255.255.255.255",
                           "0.0.0.0",      "256.1.1.1",  "1.2.3.256",
                           "1.2.65535",    "1.2.65536",  "1.16777215",
                           "1.16777216",   "4294967295", "4294967296",
                           "0xffffffff",   "1.2.3.4.5",  "server.example.com",
                           "localhost",    "",           ".1.2.3",
                           "1..2",         "1.",         "0x",
                           "0x.1",         "08",         "09.1.1.1",
                           "1.2.3.4 ",     " 1.2.3.4",   "1.2.3.4x",
                           "-1",           "+1",         "99999999999999999999",
                           "1.2.3.0x10",   "1.2.3.077"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(nubrix::config::Ipv4FromDottedText(text), ::inet_addr(text));
    }
}

TEST_F(DeviceRegistryTest, ServerAddressAsDottedAddress) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::uint32_t expected;
    };
    std::uint32_t tenOneTwoThree;
    const std::uint8_t bytes[4] = {10, 1, 2, 3};
    // The address is kept in network byte order, with 10 in the first byte of memory. Copying the
    // bytes gives the right number on a host of either byte order, which a written constant would
    // not.
    std::memcpy(&tenOneTwoThree, bytes, 4);
    // Two results mean "no address": 0 when the text is empty or missing, 0xFFFFFFFF when there is
    // text that is not a dotted address, such as a host name that still has to be looked up.
    const Case cases[] = {
        {"dotted", std::string("10.1.2.3"), tenOneTwoThree},
        {"host name", std::string("intercom.example"), 0xFFFFFFFFu},
        {"empty", std::string(""), 0},
        {"missing", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CRegKey key = Stored(kProfileKey);
            key.DeleteValue("ServerIPAddress");
            key.DeleteValue("SecondaryServerIpAddress");
            if (c.stored) {
                key.SetStringValue("ServerIPAddress", *c.stored);
                key.SetStringValue("SecondaryServerIpAddress", *c.stored);
            }
        }
        CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
        // 12345 is expected by no row, so a getter that leaves its output alone is noticed; it is
        // set again before the secondary getter for the same reason.
        std::uint32_t address = 12345;
        profile.GetServerIpv4(&address);
        EXPECT_EQ(address, c.expected);
        address = 12345;
        profile.GetSecondaryServerIpv4(&address);
        EXPECT_EQ(address, c.expected);
    }

    CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
    EXPECT_TRUE(profile.SetServerIpv4(tenOneTwoThree));
    EXPECT_EQ(ReadRawText(HKEY_USERS, kProfileKey, "ServerIPAddress"), "10.1.2.3");
    EXPECT_TRUE(profile.SetServerIpv4(0));
    EXPECT_EQ(ReadRawText(HKEY_USERS, kProfileKey, "ServerIPAddress"), "");
    EXPECT_TRUE(profile.SetSecondaryServerIpv4(tenOneTwoThree));
    EXPECT_EQ(ReadRawText(HKEY_USERS, kProfileKey, "SecondaryServerIpAddress"), "10.1.2.3");
}

TEST_F(DeviceRegistryTest, WindowPositionStoresRightAndBottomOnlyWhenSet) {
    CDeviceRegistry profile(CDeviceRegistry::kProfileKeyIndex);
    EXPECT_FALSE(profile.SetWindowPosition("Main", 10, 20, 0, 0));
    EXPECT_FALSE(KeyExists(HKEY_USERS, kProfileKey)) << "the position never creates the key";

    Stored(kProfileKey);
    // A right and bottom of 0 mean "not given" and leave no values behind. The top of -20 is
    // stored as the DWORD with the same bits, 0xFFFFFFEC, and comes back below as -20.
    EXPECT_TRUE(profile.SetWindowPosition("Main", 10, -20, 0, 0));
    EXPECT_EQ(ReadRawDword(kProfileKey, "MainWindowPositionLeft"), 10u);
    EXPECT_EQ(ReadRawDword(kProfileKey, "MainWindowPositionTop"), static_cast<DWORD>(-20));
    EXPECT_FALSE(ReadRawDword(kProfileKey, "MainWindowPositionRight").has_value());
    EXPECT_FALSE(ReadRawDword(kProfileKey, "MainWindowPositionBottom").has_value());

    // The window name is the prefix of the value names, so the two windows share the profile key
    // without overwriting each other.
    EXPECT_TRUE(profile.SetWindowPosition("Stats", 1, 2, 300, 400));
    std::int32_t left = 9, top = 9, right = 9, bottom = 9;
    profile.GetWindowPosition("Main", &left, &top, &right, &bottom);
    EXPECT_EQ((std::vector<int>{left, top, right, bottom}), (std::vector<int>{10, -20, 0, 0}));
    // Right and bottom may be null when a caller wants only the corner. The two zeros expected on
    // the next line are left over from the call for "Main", not read from "Stats".
    profile.GetWindowPosition("Stats", &left, &top, nullptr, nullptr);
    EXPECT_EQ((std::vector<int>{left, top, right, bottom}), (std::vector<int>{1, 2, 0, 0}));
    profile.GetWindowPosition("Stats", &left, &top, &right, &bottom);
    EXPECT_EQ((std::vector<int>{left, top, right, bottom}), (std::vector<int>{1, 2, 300, 400}));
}

// Setters differ in how they treat a missing key: some only open it and lose the value, others
// create it. Setting the input device of device 2 is a third kind, which creates the key but
// stores nothing and returns false, so written and keyCreated need a column each.
TEST_F(DeviceRegistryTest, WritesThatOnlyOpenAreLostWhileTheKeyIsMissing) {
    struct Case {
        const char* name;
        std::int32_t index;
        std::function<bool(CDeviceRegistry&)> set;
        bool written;
        bool keyCreated;
    };
    // The order matters for the rows on the profile key: they have the same index and therefore
    // the same profile, so the data port row, which creates the key, has to come after the two
    // that must not.
    const Case cases[] = {
        {"user name and password", 50,
         [](CDeviceRegistry& r) { return r.SetUserNameAndPassword("eve", "pw"); }, false, false},
        {"secondary server address", CDeviceRegistry::kProfileKeyIndex,
         [](CDeviceRegistry& r) { return r.SetSecondaryServerIpAddress("10.9.9.9"); }, false,
         false},
        {"secondary server port", CDeviceRegistry::kProfileKeyIndex,
         [](CDeviceRegistry& r) { return r.SetSecondaryServerIpPort(2000); }, false, false},
        {"input device of device 2", 51,
         [](CDeviceRegistry& r) { return r.SetAudioInputDevice(2, "Mic"); }, false, true},
        {"automatic login", 52, [](CDeviceRegistry& r) { return r.SetAutomaticLogin(true); }, true,
         true},
        {"data port", CDeviceRegistry::kProfileKeyIndex,
         [](CDeviceRegistry& r) { return r.SetDataIpPort(1234); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile is named after the index, 50 giving "P51", so each interface row starts in a
        // profile of its own with no keys yet.
        CDeviceRegistry::InitProfile(std::string("P") + std::to_string(c.index + 1));
        const std::string profileKey = kMachineBase + "\\P" + std::to_string(c.index + 1);
        char subkey[8];
        std::snprintf(subkey, sizeof subkey, "\\%03d", c.index);
        // A negative index stands for the profile key, which has no subkey; the text formatted
        // above is then not used.
        const std::string path = c.index < 0 ? profileKey : profileKey + subkey;
        CDeviceRegistry registry(c.index);
        EXPECT_EQ(c.set(registry), c.written);
        EXPECT_EQ(KeyExists(HKEY_USERS, path), c.keyCreated);
    }
}

TEST_F(DeviceRegistryTest, PasswordIsReadInEitherFormAndStoredProtected) {
    struct Case {
        const char* name;
        std::function<void(CRegKey&)> store;
        ULONG capacity;
        const char* expected;
    };
    const auto clear = [](const char* text) {
        return [text](CRegKey& k) { k.SetStringValue("Password", text); };
    };
    // Writes through the class, as the protected form can't be spelled out in a table. The key
    // passed in is ignored: index 60 leads to the same subkey "060" that the loop opens.
    const auto protectedForm = [](const char* text) {
        return [text](CRegKey&) { CDeviceRegistry(60).SetUserNameAndPassword("carol", text); };
    };
    // Flips a single bit in the middle of the stored bytes and keeps their length, so only a check
    // of the content can notice it. The value must then read as empty, not as a slightly different
    // password.
    const auto tampered = [](CRegKey& k) {
        CDeviceRegistry writer(60);
        writer.SetUserNameAndPassword("carol", "s3cret");
        std::vector<std::uint8_t> blob;
        ASSERT_EQ(k.QueryBinaryValue("Password", &blob), static_cast<LONG>(ERROR_SUCCESS));
        // Guards the index below: an empty blob has no middle byte.
        ASSERT_FALSE(blob.empty());
        blob[blob.size() / 2] ^= 0x01;
        k.SetBinaryValue("Password", blob.data(), static_cast<ULONG>(blob.size()));
    };
    // Each kind of failure gives an empty password while the user name is still delivered.
    // Capacities include the terminating zero in both forms: the eight characters "12345678" fit
    // into 9 but not into 8.
    const Case cases[] = {
        {"clear text", clear("old-pass"), 21, "old-pass"},
        {"clear text too long", clear("old-pass"), 8, ""},
        {"protected", protectedForm("n\xC3\xA9w-pass"), 21, "n\xC3\xA9w-pass"},
        {"protected exactly fits", protectedForm("12345678"), 9, "12345678"},
        {"protected too long", protectedForm("12345678"), 8, ""},
        {"protected empty", protectedForm(""), 21, ""},
        {"tampered", tampered, 21, ""},
        {"number", [](CRegKey& k) { k.SetDWORDValue("Password", 1234); }, 21, ""},
        {"missing", [](CRegKey& k) { k.DeleteValue("Password"); }, 21, ""},
        // Last: another user could have swapped a key that others can write.
        {"key writable by others",
         [&](CRegKey& k) {
             // The password is stored first, while the key file still has the mode it was created
             // with. After the change of mode the stored value is intact, yet it must read as
             // empty.
             protectedForm("s3cret")(k);
             EXPECT_EQ(chmod(m_dir.File("machine/machine.key").c_str(), 0666), 0);
         },
         21, ""},
    };
    const std::string path = kProfileKey + "\\060";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CRegKey sub = Stored(path);
            sub.SetStringValue("UserName", "carol");
            c.store(sub);
        }
        CDeviceRegistry iface(60);
        std::string name, password = "stale";
        ULONG nameCapacity = 21, passwordCapacity = c.capacity;
        iface.GetUserNameAndPassword(&name, &nameCapacity, &password, &passwordCapacity);
        EXPECT_EQ(name, "carol");
        EXPECT_EQ(password, c.expected);
    }
}

// Reading accepts the old clear text, and the next write through the same object replaces it,
// changing the value's type from text to REG_BINARY under the same name.
TEST_F(DeviceRegistryTest, ClearPasswordIsReplacedByProtectedFormAtNextWrite) {
    const std::string path = kProfileKey + "\\061";
    {
        CRegKey sub = Stored(path);
        sub.SetStringValue("UserName", "dave");
        sub.SetStringValue("Password", "legacy-pw");
    }
    CDeviceRegistry iface(61);
    std::string name, password;
    ULONG nameCapacity = 21, passwordCapacity = 21;
    iface.GetUserNameAndPassword(&name, &nameCapacity, &password, &passwordCapacity);
    EXPECT_EQ(password, "legacy-pw");

    EXPECT_TRUE(iface.SetUserNameAndPassword("dave", "Next-Secret-42"));
    const auto raw = ReadRaw(HKEY_USERS, path, "Password");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->type, REG_BINARY);
    // Searched as UTF-16 and as plain bytes, since either encoding could carry the text into the
    // stored value; the shorter "Secret" would also show up if only part of it did.
    EXPECT_FALSE(Contains(raw->bytes, Utf16Bytes("Next-Secret-42")));
    EXPECT_FALSE(Contains(raw->bytes, "Next-Secret-42"));
    EXPECT_FALSE(Contains(raw->bytes, "Secret"));
    // Looks at the store file on disk too, where the password could be left outside the value that
    // the registry calls return.
    const std::string file = nubrix::test::ReadFileBytes(m_dir.File("machine/HKEY_USERS.reg"));
    EXPECT_EQ(file.find("Next-Secret"), std::string::npos);
    EXPECT_EQ(file.find(Utf16Bytes("Next-Secret")), std::string::npos);

    password.clear();
    // A new object, so the password has to come from the store and not from anything iface may
    // have kept.
    CDeviceRegistry(61).GetUserNameAndPassword(&name, &nameCapacity, &password, &passwordCapacity);
    EXPECT_EQ(password, "Next-Secret-42");
}

// The fixture doesn't open g_appProfile, so the first access here comes from the eight threads,
// which may all meet the closed key together. Each of them must get the stored address and not the
// empty text of a failed open.
TEST_F(DeviceRegistryTest, AppProfileIsTheProfileKeyAndOpensOnceAcrossThreads) {
    Stored(kProfileKey).SetStringValue("ClientIPAddress", "127.0.0.2");
    // Sized before the threads start and not changed afterwards: each thread writes its own
    // element through a reference that stays valid, so no lock is needed around the results.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::string& text : seen) {
        threads.emplace_back([&text] {
            ULONG capacity = 50;
            g_appProfile.GetClientIPAddress(&text, &capacity);
        });
    }
    // All threads are joined before seen is read, which makes their writes visible here and keeps
    // the references from outliving the vector.
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::string& text : seen) {
        EXPECT_EQ(text, "127.0.0.2");
    }
}

}  // namespace
