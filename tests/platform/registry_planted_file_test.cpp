// Files another local user may plant in the store's folder in place of the store, its
// lock file or a temporary file: a FIFO never blocks the program, a symbolic link is
// never followed, and what was planted is left as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <ostream>

#include "tests/platform/registry_fixture.h"

namespace nubrix::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kValidFile =
    "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A]\n\"x\"=dword:00000001\n\n";

enum class Planted { kFifo, kLinkToFile, kDanglingLink };

struct PlantCase {
    const char* name;
    const char* suffix;  // after HKEY_USERS.reg
    Planted planted;
    // The line the store reports, after the planted file's path; none when it is used.
    const char* report;
};

void PrintTo(const PlantCase& c, std::ostream* out) {
    *out << c.name;
}

class RegistryPlantedFileTest : public RegistryStoreTest,
                                public ::testing::WithParamInterface<PlantCase> {
protected:
    std::string PlantedPath() const { return UsersFile() + GetParam().suffix; }
    std::string Target() const { return m_dir.File("target"); }

    // Runs the operations on another thread, so that an open blocked on the FIFO fails
    // the test instead of hanging it; a FIFO is then opened for writing to release it.
    std::vector<LONG> RunOperations() {
        auto done = std::async(std::launch::async, [] {
            std::vector<LONG> results;
            CRegKey key;
            results.push_back(key.Open(HKEY_USERS, "A", KEY_READ));
            results.push_back(key.Create(HKEY_USERS, "B"));
            return results;
        });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked opening " << PlantedPath();
            const int release = open(PlantedPath().c_str(), O_WRONLY | O_NONBLOCK);
            done.wait();
            close(release);
        }
        return done.get();
    }
};

TEST_P(RegistryPlantedFileTest, IsNeitherFollowedNorWaitedOn) {
    const PlantCase& c = GetParam();
    fs::create_directories(m_machine);
    if (c.suffix[0] != '\0') {
        WriteFileBytes(UsersFile(), kValidFile);
    }
    const std::string targetBytes = "another user's file\n";
    switch (c.planted) {
        case Planted::kFifo:
            ASSERT_EQ(mkfifo(PlantedPath().c_str(), 0666), 0);
            break;
        case Planted::kLinkToFile:
            WriteFileBytes(Target(), c.suffix[0] == '\0' ? kValidFile : targetBytes.c_str());
            fs::create_symlink(Target(), PlantedPath());
            break;
        case Planted::kDanglingLink:
            fs::create_symlink(Target(), PlantedPath());
            break;
    }
    RegistryTraceLines::Take();

    const std::vector<LONG> results = RunOperations();

    const LONG expected = c.report != nullptr ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;
    EXPECT_EQ(results, std::vector<LONG>(2, expected));
    // Nothing was written through a link, and what was planted is still there.
    if (c.planted == Planted::kDanglingLink) {
        EXPECT_FALSE(fs::exists(Target()));
    } else if (c.planted == Planted::kLinkToFile) {
        EXPECT_EQ(ReadFileBytes(Target()), c.suffix[0] == '\0' ? kValidFile : targetBytes);
    }
    EXPECT_TRUE(fs::is_symlink(PlantedPath()) || fs::is_fifo(PlantedPath()));
    if (c.report == nullptr) {
        EXPECT_TRUE(RegistryTraceLines::Take().empty());
        return;
    }
    std::string line = c.report;
    line.replace(line.find("%s"), 2, PlantedPath());
    EXPECT_EQ(RegistryTraceLines::Take(), std::vector<std::string>{line});
}

constexpr const char* kStoreReport =
    "***ERROR*** Registry file %s cannot be read (%KIND%); its values are not used and the "
    "file is left unchanged";

std::string StoreReport(const char* kind) {
    std::string line = kStoreReport;
    return line.replace(line.find("%KIND%"), 6, kind);
}
std::string LockReport(const char* kind) {
    return std::string("***ERROR*** Registry lock file %s is ") + kind +
           "; the registry file beside it is not used until the lock file is removed";
}

const std::string kStoreFifo = StoreReport("a FIFO, not a regular file");
const std::string kStoreLink = StoreReport("a symbolic link, not a regular file");
const std::string kLockFifo = LockReport("a FIFO, not a regular file");
const std::string kLockLink = LockReport("a symbolic link, which is not followed");

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryPlantedFileTest,
    ::testing::Values(
        PlantCase{"StoreFifo", "", Planted::kFifo, kStoreFifo.c_str()},
        PlantCase{"StoreLink", "", Planted::kLinkToFile, kStoreLink.c_str()},
        PlantCase{"StoreDanglingLink", "", Planted::kDanglingLink, kStoreLink.c_str()},
        PlantCase{"LockFifo", ".lock", Planted::kFifo, kLockFifo.c_str()},
        PlantCase{"LockLink", ".lock", Planted::kLinkToFile, kLockLink.c_str()},
        PlantCase{"LockDanglingLink", ".lock", Planted::kDanglingLink, kLockLink.c_str()},
        // Under the name a writer of old used for its temporary file: left, not used.
        PlantCase{"TemporaryLink", ".tmp", Planted::kDanglingLink, nullptr},
        PlantCase{"TemporaryFifo", ".tmp", Planted::kFifo, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nubrix::test
