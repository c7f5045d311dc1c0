// CRegKey semantics against the file store: open versus create, typed reads, deletes,
// keys deleted under an open handle, access rights and where the files live.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "tests/platform/registry_fixture.h"

namespace nubrix::test {
namespace {

// HKEY_USERS\Base with one value of each kind a read can trip over, and subkeys
// Base\Child\Grandchild and Base\Leaf.
void StoreBaseTree() {
    // The ASSERT macros return from this helper alone, which is why it returns void. Keys opened
    // here go out of scope at the end, so tests reach the tree through fresh handles.
    CRegKey base;
    ASSERT_EQ(base.Create(HKEY_USERS, "Base"), ERROR_SUCCESS);
    ASSERT_EQ(base.SetDWORDValue("Dword", 7), ERROR_SUCCESS);
    ASSERT_EQ(base.SetStringValue("Text", "hello"), ERROR_SUCCESS);
    // One code point outside the BMP: four bytes in UTF-8, but a surrogate pair in UTF-16. With
    // the terminator it needs 3 units, which is what the capacity case for this value counts.
    ASSERT_EQ(base.SetStringValue("Emoji", "\xF0\x9F\x98\x80"), ERROR_SUCCESS);
    ASSERT_EQ(base.SetStringValue("Expand", "%HOME%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    // Three bytes are one and a half UTF-16 units, so no text can be made from them. The length is
    // passed explicitly because the data contains zero bytes.
    ASSERT_EQ(base.SetValue("Odd", REG_SZ, "a\0b", 3), ERROR_SUCCESS);
    // Two complete units, a and b, with no zero unit after them. The even length leaves the
    // missing terminator as the sole reason for a text read to fail.
    ASSERT_EQ(base.SetValue("NoTerminator", REG_SZ, "a\0b\0", 4), ERROR_SUCCESS);
    // In little-endian order this is the unit D800 followed by a terminator. Length and ending are
    // valid, so a read can fail only on the high surrogate that has no partner.
    ASSERT_EQ(base.SetValue("LoneSurrogate", REG_SZ, "\x00\xD8\x00\x00", 4), ERROR_SUCCESS);
    ASSERT_EQ(base.SetValue("ShortDword", REG_DWORD, "\x01\x02", 2), ERROR_SUCCESS);
    ASSERT_EQ(base.SetBinaryValue("Bin", "\x01\x02\x03", 3), ERROR_SUCCESS);
    CRegKey child;
    // Creates both levels in one call. The next line reuses the same object, which from then on
    // refers to Leaf.
    ASSERT_EQ(child.Create(base, "Child\\Grandchild"), ERROR_SUCCESS);
    ASSERT_EQ(child.Create(base, "Leaf"), ERROR_SUCCESS);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the open fails,
// the failure is recorded and the caller carries on with a key that did not open.
CRegKey OpenBase(DWORD access = KEY_READ | KEY_WRITE) {
    CRegKey key;
    EXPECT_EQ(key.Open(HKEY_USERS, "Base", access), ERROR_SUCCESS);
    return key;
}

// Asks for read access alone, so it also works where the store's folder cannot be written, as in
// the child process of the read-only test. The result tells whether the path exists without
// keeping a handle to it.
LONG OpenResult(const std::string& path) {
    CRegKey key;
    return key.Open(HKEY_USERS, path, KEY_READ);
}

// The capacity goes in, and the needed size comes back, through the same variable, counted in
// UTF-16 units including the terminator. For "hello" a capacity of 6 succeeds, while 5 gives
// ERROR_MORE_DATA, reports 6 and leaves the text empty. Leaving out text or chars skips that
// check.
LONG ReadText(const char* name, ULONG capacity, const std::optional<std::string>& text = {},
              std::optional<ULONG> chars = {}) {
    std::string value;
    ULONG units = capacity;
    const LONG result = OpenBase().QueryStringValue(name, &value, &units);
    if (text) {
        EXPECT_EQ(value, *text);
    }
    if (chars) {
        EXPECT_EQ(units, *chars);
    }
    return result;
}

// The value returned by act is compared with expected. It is usually a Win32 error code, but some
// cases return the data they read, such as 7, after checking the error code themselves with
// EXPECT.
struct SemanticCase {
    const char* name;
    std::function<LONG()> act;
    LONG expected;
};

// The fixture already derives from the test base class, so the parameter is mixed in through
// WithParamInterface. TestWithParam would bring in a second copy of that base.
class RegistryKeySemanticsTest : public RegistryStoreTest,
                                 public ::testing::WithParamInterface<SemanticCase> {};

TEST_P(RegistryKeySemanticsTest, GivesTheWin32Result) {
    StoreBaseTree();
    EXPECT_EQ(GetParam().act(), GetParam().expected);
    // Taken after act has run, so it covers the refused calls as well: an error is reported
    // through the result and must not also leave a trace line.
    EXPECT_TRUE(RegistryTraceLines::Take().empty());
}

const SemanticCase kSemanticCases[] = {
    {"OpenOfMissingKeyFails", [] { return OpenResult("Base\\Missing"); }, ERROR_FILE_NOT_FOUND},
    {"CreateMakesKeyAndParents",
     [] {
         CRegKey key;
         EXPECT_EQ(key.Create(HKEY_USERS, "New\\Deeper\\Deepest"), ERROR_SUCCESS);
         EXPECT_EQ(OpenResult("New\\Deeper"), ERROR_SUCCESS);
         // Reopens the path in different letter case, so the case covers both the creation of all
         // three levels and lookup that ignores case.
         return OpenResult("new\\deeper\\DEEPEST");
     },
     ERROR_SUCCESS},
    {"CreateOpensExistingKeyKeepingItsValues",
     [] {
         CRegKey key;
         EXPECT_EQ(key.Create(HKEY_USERS, "BASE"), ERROR_SUCCESS);
         DWORD value = 0;
         // Reading back 7 shows that Create on an existing key, here spelled differently, neither
         // replaced nor emptied it.
         EXPECT_EQ(key.QueryDWORDValue("Dword", value), ERROR_SUCCESS);
         return static_cast<LONG>(value);
     },
     7},
    {"KeyAndValueNamesIgnoreCase",
     [] {
         CRegKey key;
         EXPECT_EQ(key.Open(HKEY_USERS, "bASE\\child\\GRANDCHILD"), ERROR_SUCCESS);
         DWORD value = 0;
         EXPECT_EQ(OpenBase().QueryDWORDValue("DWORD", value), ERROR_SUCCESS);
         return static_cast<LONG>(value);
     },
     7},
    {"MissingValue",
     [] {
         DWORD value = 0;
         return OpenBase().QueryDWORDValue("Nothing", value);
     },
     ERROR_FILE_NOT_FOUND},
    {"DwordReadOfText",
     [] {
         DWORD value = 0;
         return OpenBase().QueryDWORDValue("Text", value);
     },
     ERROR_INVALID_DATA},
    {"DwordReadOfTwoBytes",
     [] {
         DWORD value = 0;
         return OpenBase().QueryDWORDValue("ShortDword", value);
     },
     ERROR_INVALID_DATA},
    {"TextReadOfDword", [] { return ReadText("Dword", 100); }, ERROR_INVALID_DATA},
    {"TextReadOfBinary", [] { return ReadText("Bin", 100); }, ERROR_INVALID_DATA},
    {"BinaryReadOfText",
     [] {
         std::vector<std::uint8_t> bytes;
         return OpenBase().QueryBinaryValue("Text", &bytes);
     },
     ERROR_INVALID_DATA},
    {"ExpandTextReadsUnexpanded", [] { return ReadText("Expand", 100, "%HOME%\\x", 9); },
     ERROR_SUCCESS},
    {"OddLengthText", [] { return ReadText("Odd", 100); }, ERROR_INVALID_DATA},
    {"UnterminatedText", [] { return ReadText("NoTerminator", 100); }, ERROR_INVALID_DATA},
    {"LoneSurrogateText", [] { return ReadText("LoneSurrogate", 100); }, ERROR_INVALID_DATA},
    {"CapacityExactlyFitting", [] { return ReadText("Text", 6, "hello", 6); }, ERROR_SUCCESS},
    {"CapacityOneShort", [] { return ReadText("Text", 5, "", 6); }, ERROR_MORE_DATA},
    {"CapacityCountsUtf16Units",
     [] { return ReadText("Emoji", 2, "", 3) == ERROR_MORE_DATA ? ReadText("Emoji", 3) : -1; },
     ERROR_SUCCESS},
    {"RawValueAsStored",
     [] {
         DWORD type = 0;
         std::vector<std::uint8_t> data;
         // The untyped read does no validation: it hands out the same three bytes that
         // QueryStringValue refuses with ERROR_INVALID_DATA, together with the stored type.
         EXPECT_EQ(OpenBase().QueryValue("Odd", &type, &data), ERROR_SUCCESS);
         EXPECT_EQ(data, (std::vector<std::uint8_t>{'a', 0, 'b'}));
         return static_cast<LONG>(type);
     },
     REG_SZ},
    {"SetKeepsTheSpellingOfAnExistingName",
     [] {
         CRegKey key = OpenBase();
         EXPECT_EQ(key.SetDWORDValue("DWORD", 9), ERROR_SUCCESS);
         // Reads the file while the key is still open, so the write must have reached the disk by
         // the time SetDWORDValue returned.
         const std::string file =
             ReadFileBytes(registry::FolderOfRoot(HKEY_USERS) + "/HKEY_USERS.reg");
         // The name keeps its first spelling, Dword, although the write used DWORD. The number is
         // stored as eight hex digits, so 9 becomes 00000009.
         EXPECT_NE(file.find("\"Dword\"=dword:00000009\n"), std::string::npos) << file;
         DWORD value = 0;
         return key.QueryDWORDValue("dword", value) == ERROR_SUCCESS ? LONG(value) : -1;
     },
     9},
    {"DeleteValue",
     [] {
         CRegKey key = OpenBase();
         EXPECT_EQ(key.DeleteValue("TEXT"), ERROR_SUCCESS);
         // The second delete, in the original spelling, finds nothing. This shows that the first
         // one removed the value itself despite the different case.
         EXPECT_EQ(key.DeleteValue("Text"), ERROR_FILE_NOT_FOUND);
         return ReadText("Text", 100);
     },
     ERROR_FILE_NOT_FOUND},
    {"DeleteSubKeyWithSubkeysRefused",
     [] {
         EXPECT_EQ(OpenBase().DeleteSubKey("Child"), ERROR_ACCESS_DENIED);
         // The refusal must leave the tree whole, so the check goes to the deepest key, which a
         // partial delete would have removed first.
         return OpenResult("Base\\Child\\Grandchild");
     },
     ERROR_SUCCESS},
    {"DeleteSubKeyOfLeaf",
     [] {
         EXPECT_EQ(OpenBase().DeleteSubKey("child\\grandchild"), ERROR_SUCCESS);
         EXPECT_EQ(OpenBase().DeleteSubKey("Leaf"), ERROR_SUCCESS);
         // Deleting a key through a path removes the last component; its parent Child stays, even
         // though it now has no subkeys.
         EXPECT_EQ(OpenResult("Base\\Child"), ERROR_SUCCESS);
         return OpenResult("Base\\Leaf");
     },
     ERROR_FILE_NOT_FOUND},
    {"DeleteSubKeyOfMissingKey", [] { return OpenBase().DeleteSubKey("Missing"); },
     ERROR_FILE_NOT_FOUND},
    {"RecurseDeleteKeyRemovesEverythingBelow",
     [] {
         EXPECT_EQ(OpenBase().RecurseDeleteKey("CHILD"), ERROR_SUCCESS);
         EXPECT_EQ(OpenResult("Base\\Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
         // The sibling must survive: the recursion starts at the named subkey and not at the key
         // it is called on.
         EXPECT_EQ(OpenResult("Base\\Leaf"), ERROR_SUCCESS);
         return OpenResult("Base\\Child");
     },
     ERROR_FILE_NOT_FOUND},
    {"WriteThroughDeletedKeyIsLost",
     [] {
         CRegKey leaf;
         EXPECT_EQ(leaf.Open(HKEY_USERS, "Base\\Leaf"), ERROR_SUCCESS);
         // The key is deleted through a second handle while leaf is still open. From here on,
         // reads and writes through leaf report ERROR_KEY_DELETED, and the final open shows that
         // the writes did not bring the key back.
         EXPECT_EQ(OpenBase().DeleteSubKey("Leaf"), ERROR_SUCCESS);
         EXPECT_EQ(leaf.SetDWORDValue("x", 1), ERROR_KEY_DELETED);
         EXPECT_EQ(leaf.SetStringValue("y", "z"), ERROR_KEY_DELETED);
         DWORD value = 0;
         EXPECT_EQ(leaf.QueryDWORDValue("x", value), ERROR_KEY_DELETED);
         return OpenResult("Base\\Leaf");
     },
     ERROR_FILE_NOT_FOUND},
    {"CreateBelowDeletedKeyDoesNotRecreateIt",
     [] {
         CRegKey child;
         EXPECT_EQ(child.Open(HKEY_USERS, "Base\\Child"), ERROR_SUCCESS);
         EXPECT_EQ(OpenBase().RecurseDeleteKey("Child"), ERROR_SUCCESS);
         CRegKey below;
         // Create normally makes missing parents, but a deleted parent handle stops it. Otherwise
         // Base\Child would reappear as a side effect. Opening with an empty path through that
         // handle fails in the same way.
         EXPECT_EQ(below.Create(child, "Again"), ERROR_KEY_DELETED);
         EXPECT_EQ(below.Open(child, ""), ERROR_KEY_DELETED);
         return OpenResult("Base\\Child");
     },
     ERROR_FILE_NOT_FOUND},
    {"OpenWithoutOpenParentFails",
     [] {
         CRegKey closed;
         CRegKey key;
         return key.Open(closed, "Base");
     },
     ERROR_INVALID_HANDLE},
    {"NullRootFails",
     [] {
         CRegKey key;
         EXPECT_EQ(key.Create(nullptr, "Base"), ERROR_INVALID_HANDLE);
         return key.Open(nullptr, "Base");
     },
     ERROR_INVALID_HANDLE},
    {"WriteWithReadAccessRefused", [] { return OpenBase(KEY_READ).SetDWORDValue("Dword", 1); },
     ERROR_ACCESS_DENIED},
    {"ReadWithWriteAccessRefused",
     [] {
         DWORD value = 0;
         return OpenBase(KEY_WRITE).QueryDWORDValue("Dword", value);
     },
     ERROR_ACCESS_DENIED},
    {"KeyNameWithLineBreakRefused",
     [] {
         CRegKey key;
         // Entries in the store file end at a line break, so a name containing one is refused as a
         // parameter error and not written.
         return key.Create(HKEY_USERS, "Base\\two\nlines");
     },
     ERROR_INVALID_PARAMETER},
    {"EmptyNameInsidePathRefused", [] { return OpenResult("Base\\\\Child"); },
     ERROR_INVALID_PARAMETER},
    {"FailedOpenKeepsThePreviousKey",
     [] {
         CRegKey key = OpenBase();
         // A failed Open must not close or redirect the object. The path, which is given without
         // the root's name, and the value read afterwards both still belong to Base.
         EXPECT_EQ(key.Open(HKEY_USERS, "Missing"), ERROR_FILE_NOT_FOUND);
         EXPECT_TRUE(key.IsOpen());
         EXPECT_EQ(key.Path(), "Base");
         DWORD value = 0;
         return key.QueryDWORDValue("Dword", value);
     },
     ERROR_SUCCESS},
    {"MovedKeyStaysOpen",
     [] {
         CRegKey from = OpenBase();
         CRegKey to(std::move(from));
         EXPECT_FALSE(from.IsOpen());  // NOLINT(bugprone-use-after-move)
         DWORD value = 0;
         return to.QueryDWORDValue("Dword", value);
     },
     ERROR_SUCCESS},
};

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryKeySemanticsTest, ::testing::ValuesIn(kSemanticCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, EnumKeyListsSubkeysInStoreOrderThenNoMoreItems) {
    // Created in the order b, A, c but expected as A, b, c, so the listing does not follow
    // creation order. The third path also makes a grandchild, which must not show up among the
    // direct subkeys.
    for (const char* name : {"Base\\b", "Base\\A", "Base\\c\\deeper"}) {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_USERS, name), ERROR_SUCCESS);
    }
    CRegKey base;
    ASSERT_EQ(base.Open(HKEY_USERS, "Base", KEY_READ), ERROR_SUCCESS);
    std::vector<std::string> names;
    std::string name;
    DWORD index = 0;
    // Declared outside the loop so that the code that ended it can be checked. Indexes 0 to 2
    // succeed and index 3 gives ERROR_NO_MORE_ITEMS; any other error would end the loop too.
    LONG result;
    while ((result = base.EnumKey(index, &name)) == ERROR_SUCCESS) {
        names.push_back(name);
        ++index;
    }
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));

    CRegKey writeOnly;
    ASSERT_EQ(writeOnly.Open(HKEY_USERS, "Base", KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(writeOnly.EnumKey(0, &name), ERROR_ACCESS_DENIED);
    CRegKey closed;
    EXPECT_EQ(closed.EnumKey(0, &name), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStoreTest, ChangeByAnotherWriterIsSeenByTheNextRead) {
    StoreBaseTree();
    CRegKey key = OpenBase();
    DWORD value = 0;
    // This first read matters: the store's content has been loaded once before the file changes,
    // so the later read must notice the change and not answer from what it already holds.
    ASSERT_EQ(key.QueryDWORDValue("Dword", value), ERROR_SUCCESS);
    // Another program edits the file in place.
    std::string file = ReadFileBytes(UsersFile());
    const std::string from = "\"Dword\"=dword:00000007\n";
    const std::size_t at = file.find(from);
    ASSERT_NE(at, std::string::npos);
    // The replacement changes the value and adds a line, so the file differs in size as well as in
    // content. The digits are hexadecimal: 00001234 is read as 0x1234, or 4660.
    file.replace(at, from.size(), "\"Dword\"=dword:00001234\n\"Extra\"=dword:00000001\n");
    WriteFileBytes(UsersFile(), file);
    EXPECT_EQ(key.QueryDWORDValue("Dword", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0x1234u);
}

// Runs checks in a child process whose user cannot write the machine folder (root
// drops to nobody, as root writes anywhere). The child writes what failed to the pipe.
TEST_F(RegistryStoreTest, ReadOnlyMachineFolderRefusesWriteAccess) {
    StoreBaseTree();
    constexpr uid_t kNobody = 65534;
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // The iterator visits what lies below the folder but not the folder itself, which is why
        // that gets its own chown afterwards. Without the change of owner, the child could not use
        // the store after giving up root.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(chown(m_dir.Path().c_str(), kNobody, kNobody), 0);
    }
    // Read and search stay allowed for the owner, but nothing can be created, renamed or removed
    // in the folder. This comes after the tree has been stored, which needs write access.
    ASSERT_EQ(chmod(m_machine.c_str(), 0500), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The order matters: groups and group id have to go while the process is still root,
        // because after setuid it no longer has the right to change them.
        if (asRoot &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            // A status of its own, which the parent turns into a skipped test. _exit runs no
            // destructors or exit handlers, so the child cannot clean up the fixture that the
            // parent is still using.
            _exit(100);
        }
        std::string failures;
        // A gtest failure recorded here would stay in the child's memory. Mismatches are therefore
        // gathered as text and sent to the parent.
        auto expect = [&](const char* what, LONG got, LONG want) {
            if (got != want) {
                failures += std::string(what) + ": " + std::to_string(got) + " instead of " +
                            std::to_string(want) + "\n";
            }
        };
        // The child inherits the parent's memory, including store content cached before the folder
        // became read-only. Dropping it makes the checks below start from the files.
        ForgetCache();
        CRegKey key;
        expect("Open for writing", key.Open(HKEY_USERS, "Base"), ERROR_ACCESS_DENIED);
        expect("Create of existing key", key.Create(HKEY_USERS, "Base"), ERROR_ACCESS_DENIED);
        expect("Create of new key", key.Create(HKEY_USERS, "New"), ERROR_ACCESS_DENIED);
        expect("Open for reading", key.Open(HKEY_USERS, "Base", KEY_READ), ERROR_SUCCESS);
        DWORD value = 0;
        expect("Read", key.QueryDWORDValue("Dword", value), ERROR_SUCCESS);
        expect("Value read", static_cast<LONG>(value), 7);
        // The key was last opened with KEY_READ, so the delete is refused. The next check makes
        // sure Leaf was left in place.
        expect("Delete through read-only key", key.DeleteSubKey("Leaf"), ERROR_ACCESS_DENIED);
        expect("Key still there", OpenResult("Base\\Leaf"), ERROR_SUCCESS);
        CRegKey user;
        expect("User root still writable", user.Create(HKEY_CURRENT_USER, "Software"),
               ERROR_SUCCESS);
        // The new location lies inside the folder without write permission, so creating the folder
        // itself fails. That must surface as the same access error.
        UseStore(m_machine + "/missing", m_user);
        expect("Create in a folder that cannot be made", key.Create(HKEY_USERS, "New"),
               ERROR_ACCESS_DENIED);
        if (!RegistryTraceLines::Take().empty()) {
            failures += "something was traced\n";
        }
        // Status 0 means that the report was sent in full, not that the checks passed; the parent
        // judges those by the text. With no failures, zero bytes are written and the comparison
        // still holds.
        const bool written = write(fds[1], failures.data(), failures.size()) ==
                             static_cast<ssize_t>(failures.size());
        _exit(written ? 0 : 1);
    }
    // The parent must give up its own write end, or the read loop would wait forever for an end of
    // file. Reading comes before waitpid so that a child with a long report cannot block on a full
    // pipe.
    close(fds[1]);
    std::string failures;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;) {
        failures.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored as soon as the child is gone and before the next ASSERT, which could leave the test
    // early with the folder still locked against changes.
    chmod(m_machine.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) {
        GTEST_SKIP() << "cannot drop to an unprivileged user here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failures, "");
}

// A null variable means unset, which differs from an empty string. The last two fields are the
// folders expected for that environment.
struct LocationCase {
    const char* name;
    const char* machineEnv;
    const char* userEnv;
    const char* xdgConfigHome;
    const char* home;
    const char* machineFolder;
    const char* userFolder;
};

class RegistryLocationTest : public ::testing::TestWithParam<LocationCase> {
protected:
    static constexpr const char* kNames[] = {"NUBRIX_MACHINE_REGISTRY_DIR",
                                             "NUBRIX_USER_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
    void SetUp() override {
        for (const char* name : kNames) {
            // Copied into a string at once, because the pointer from getenv may become invalid
            // when the variable is changed. An empty optional remembers that the variable was
            // unset.
            const char* value = std::getenv(name);
            m_saved.emplace_back(value != nullptr ? std::optional<std::string>(value)
                                                  : std::nullopt);
        }
    }
    void TearDown() override {
        // Saved values match names by index. The environment has to be back in place before the
        // reset, which works out the folders from it again.
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            Set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
        }
        registry::ResetStoreLocation();
    }
    static void Set(const char* name, const char* value) {
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    std::vector<std::optional<std::string>> m_saved;
};

TEST_P(RegistryLocationTest, FoldersFollowTheEnvironment) {
    const LocationCase& c = GetParam();
    Set("NUBRIX_MACHINE_REGISTRY_DIR", c.machineEnv);
    Set("NUBRIX_USER_REGISTRY_DIR", c.userEnv);
    Set("XDG_CONFIG_HOME", c.xdgConfigHome);
    Set("HOME", c.home);
    // Sets a location that no case expects, so the test passes only if the reset drops it and
    // consults the environment prepared above.
    registry::SetStoreLocation({"/elsewhere", "/elsewhere"});
    registry::ResetStoreLocation();
    const registry::StoreLocation location = registry::CurrentStoreLocation();
    EXPECT_EQ(location.machineFolder, c.machineFolder);
    EXPECT_EQ(location.userFolder, c.userFolder);
    // HKEY_USERS and HKEY_LOCAL_MACHINE share the machine folder; HKEY_CURRENT_USER alone follows
    // the user settings.
    EXPECT_EQ(registry::FolderOfRoot(HKEY_USERS), c.machineFolder);
    EXPECT_EQ(registry::FolderOfRoot(HKEY_LOCAL_MACHINE), c.machineFolder);
    EXPECT_EQ(registry::FolderOfRoot(HKEY_CURRENT_USER), c.userFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, RegistryLocationTest,
    ::testing::Values(LocationCase{"Defaults", nullptr, nullptr, nullptr, "/home/op",
                                   "/var/lib/nubrix", "/home/op/.config/nubrix"},
                      LocationCase{"XdgConfigHome", nullptr, nullptr, "/cfg", "/home/op",
                                   "/var/lib/nubrix", "/cfg/nubrix"},
                      LocationCase{"RelativeXdgConfigHomeIgnored", nullptr, nullptr, "cfg",
                                   "/home/op", "/var/lib/nubrix", "/home/op/.config/nubrix"},
                      LocationCase{"Overrides", "/srv/machine", "/srv/user", "/cfg", "/home/op",
                                   "/srv/machine", "/srv/user"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, EachRootHasItsFileInItsFolder) {
    for (HKEY root : {HKEY_USERS, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        CRegKey key;
        // Creating a key is enough to produce the root's file; no value has to be written.
        ASSERT_EQ(key.Create(root, "Software"), ERROR_SUCCESS);
    }
    EXPECT_TRUE(std::filesystem::exists(m_machine + "/HKEY_USERS.reg"));
    EXPECT_TRUE(std::filesystem::exists(m_machine + "/HKEY_LOCAL_MACHINE.reg"));
    EXPECT_TRUE(std::filesystem::exists(m_user + "/HKEY_CURRENT_USER.reg"));
    EXPECT_STREQ(registry::RootName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
}

}  // namespace
}  // namespace nubrix::test
