// Listing a driver only when it has no entry yet, through the function and through the
// nubrix-register-asio program that the install step and scripts/run.sh run.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/asio/driver_registration.h"
#include "tests/platform/registry_fixture.h"

extern char** environ;

namespace nubrix::test {
namespace {

// Both the preset entries and the lookups use this key below HKEY_LOCAL_MACHINE, so it must match
// the driver name "JACK" that the tests register.
constexpr const char* kJackKey = "SOFTWARE\\ASIO\\JACK";

// What the registry holds before the call: no key at all, a key with a path of its own, or a key
// that lacks the Path value.
enum class EPreset { None, OtherPath, NoPath };

struct RegistrationCase {
    const char* name;
    EPreset preset;
    const char* given;  // relative paths are below the working folder
    asio::ERegistration outcome;

    friend void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }
};

class DriverRegistrationTest : public RegistryStoreTest,
                               public ::testing::WithParamInterface<RegistrationCase> {
protected:
    // The two texts in angle brackets keep a missing key apart from a key without a Path, and
    // neither can be mistaken for an absolute path.
    static std::string StoredPath() {
        CRegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, kJackKey, KEY_READ) != ERROR_SUCCESS) {
            return "<no key>";
        }
        std::string path;
        // Goes in as the room allowed for the value, so a stored path has to fit within 4096
        // characters.
        ULONG chars = 4096;
        return key.QueryStringValue("Path", &path, &chars) == ERROR_SUCCESS ? path : "<no Path>";
    }
};

TEST_P(DriverRegistrationTest, WritesTheAbsolutePathOnlyWhenTheDriverHasNoKey) {
    const RegistrationCase& c = GetParam();
    CRegKey preset;
    if (c.preset != EPreset::None) {
        ASSERT_EQ(preset.Create(HKEY_LOCAL_MACHINE, kJackKey), ERROR_SUCCESS);
        // Both presets get this value, so in the NoPath case the key exists with contents but has
        // no Path. It is the key that counts as an entry, not the path in it.
        ASSERT_EQ(preset.SetDWORDValue("InputChannels", 4), ERROR_SUCCESS);
    }
    if (c.preset == EPreset::OtherPath) {
        ASSERT_EQ(preset.SetStringValue("Path", "/opt/own/jack.so"), ERROR_SUCCESS);
    }
    // The preset's handle is closed before the file is read, so the bytes compared later are those
    // of the finished preset.
    preset.Close();
    const std::string before = ReadFileBytes(m_machine + "/HKEY_LOCAL_MACHINE.reg");

    const asio::RegistrationResult result = asio::RegisterDriverIfAbsent("JACK", c.given);
    EXPECT_EQ(result.outcome, c.outcome) << result.error;
    ForgetCache();  // what a later process reads from the file
    switch (c.preset) {
        case EPreset::None: {
            // Joining an absolute path to the working folder yields the absolute path itself, so
            // one expression serves both cases. The relative "lib/../lib/jack.so" becomes the
            // working folder followed by /lib/jack.so.
            const std::string expected =
                (std::filesystem::current_path() / c.given).lexically_normal().string();
            EXPECT_EQ(result.path, expected);
            EXPECT_EQ(StoredPath(), expected);
            break;
        }
        case EPreset::OtherPath:
        case EPreset::NoPath:
            EXPECT_EQ(ReadFileBytes(m_machine + "/HKEY_LOCAL_MACHINE.reg"), before)
                << "the existing entry is untouched";
            // The file's bytes are already compared above; this also shows that the entry reads
            // back as it was, with no Path filled in where there was none.
            EXPECT_EQ(StoredPath(),
                      c.preset == EPreset::OtherPath ? "/opt/own/jack.so" : "<no Path>");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRegistrationTest,
    ::testing::Values(RegistrationCase{"Absent", EPreset::None, "/usr/lib/nubrix/jack.so",
                                       asio::ERegistration::Written},
                      RegistrationCase{"AbsentRelative", EPreset::None, "lib/../lib/jack.so",
                                       asio::ERegistration::Written},
                      RegistrationCase{"PresentWithPath", EPreset::OtherPath,
                                       "/usr/lib/nubrix/jack.so",
                                       asio::ERegistration::AlreadyPresent},
                      RegistrationCase{"PresentWithoutPath", EPreset::NoPath,
                                       "/usr/lib/nubrix/jack.so",
                                       asio::ERegistration::AlreadyPresent}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) { return info.param.name; });

// The program as the install step runs it: the machine folder from the environment.
class RegisterToolTest : public ::testing::Test {
protected:
    // Returns the program's exit code, or -1 when it could not be started or did not exit
    // normally, so a crash is not taken for a reported failure.
    int RunTool(const std::string& machineFolder, const std::string& library) {
        std::vector<std::string> env{"NUBRIX_MACHINE_REGISTRY_DIR=" + machineFolder};
        for (char** entry = environ; *entry; ++entry) {
            // An inherited setting of the same name is left out. Otherwise the program would get
            // two entries, and which of them counts would be up to its lookup.
            if (std::string(*entry).rfind("NUBRIX_MACHINE_REGISTRY_DIR=", 0) != 0) {
                env.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        // The pointers lead into the strings of env, so env must be complete before this loop and
        // outlive the spawn. Adding an entry afterwards could move the strings and leave the
        // pointers dangling.
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string tool = NUBRIX_REGISTER_ASIO_TOOL;
        std::string name = "JACK";
        std::string path = library;
        char* argv[] = {tool.data(), name.data(), path.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            return -1;
        }
        int status = 0;
        // Waiting also collects the ended child, so no zombie process is left behind.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    TempDir m_dir;
};

TEST_F(RegisterToolTest, WritesOnceAndFailsWhereTheRegistryCannotBeWritten) {
    const std::string machine = m_dir.Path() + "/machine";
    ASSERT_EQ(RunTool(machine, "/usr/lib/nubrix/jack.so"), 0);
    const std::string file = ReadFileBytes(machine + "/HKEY_LOCAL_MACHINE.reg");
    ASSERT_FALSE(file.empty());
    // An entry that is already there counts as success, with exit code 0, so an install step can
    // be repeated. The other path given here must not reach the file.
    ASSERT_EQ(RunTool(machine, "/elsewhere/jack.so"), 0);
    EXPECT_EQ(ReadFileBytes(machine + "/HKEY_LOCAL_MACHINE.reg"), file);

    // Points this process at the folder the program wrote, so the entry is read through the
    // registry calls and not only as bytes.
    registry::SetStoreLocation({machine, m_dir.Path() + "/user"});
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kJackKey, KEY_READ), ERROR_SUCCESS);
    std::string path;
    ULONG chars = 4096;
    ASSERT_EQ(key.QueryStringValue("Path", &path, &chars), ERROR_SUCCESS);
    EXPECT_EQ(path, "/usr/lib/nubrix/jack.so");
    key.Close();
    // The location holds for the whole process, so it is put back before other tests run.
    registry::ResetStoreLocation();

    // A file where the machine folder should be.
    WriteFileBytes(m_dir.File("not-a-folder"), "x");
    // Exit code 1 is the program's own report of failure; RunTool gives -1 if it never ran to its
    // end.
    EXPECT_EQ(RunTool(m_dir.File("not-a-folder"), "/usr/lib/nubrix/jack.so"), 1);
}

}  // namespace
}  // namespace nubrix::test
