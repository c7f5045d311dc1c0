/*
 * Checks what the driver list reports and which registry entries the host refuses to load. Entries
 * go into the fixture's private store before the list is created; a test then reads the list
 * directly or loads by name through a CAsioHost. Refusals are judged by the trace text, by the
 * fake's init count and by channel lookups that find nothing.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include "platform/asio/asio_drivers.h"
#include "tests/audio/asio_fixture.h"

namespace nubrix::test {
namespace {

// An absolute path of a library that has no driver entry point.
std::string LibraryWithoutEntryPoint() {
    Dl_info info{};
    // dladdr names the loaded object that holds this address, so no install path is written here.
    // If it finds none, the zeroed info yields an empty string.
    dladdr(reinterpret_cast<void*>(&jack_client_open), &info);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST_F(AsioRegistryTest, ListNamesTheRegisteredDriversCutTo31Characters) {
    const std::string longName = "Studio Interface With A Very Long Product Name";
    RegisterDriver("Fake", NUBRIX_FAKE_ASIO_LIBRARY);
    RegisterDriver(longName, NUBRIX_FAKE_ASIO_LIBRARY);
    ASSERT_TRUE(CreateAsioDriverList());
    CAsioDrivers* list = GetAsioDriverList();
    EXPECT_EQ(list->asioGetNumDev(), 2);

    char storage[3][CAsioDrivers::kNameSize];
    char* names[3] = {storage[0], storage[1], storage[2]};
    EXPECT_EQ(list->getDriverNames(names, 3), 2);
    EXPECT_STREQ(names[0], "Fake");
    // The first 31 of the 46 characters, ending in "Very Lo".
    EXPECT_EQ(std::string(names[1]), longName.substr(0, 31));
    // Two drivers are listed, but there is room for one name, so one is reported.
    EXPECT_EQ(list->getDriverNames(names, 1), 1);
}

TEST_F(AsioRegistryTest, NoAsioKeyMeansAnEmptyList) {
    ASSERT_TRUE(CreateAsioDriverList());
    EXPECT_EQ(GetAsioDriverList()->asioGetNumDev(), 0);
}

struct RefusedCase {
    const char* name;
    std::string path;
    const char* reason;

    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class AsioRefusedDriverTest : public AsioRegistryTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AsioRefusedDriverTest, DriverThatDoesNotLoadLeavesNoChannels) {
    CFakeAsioLibrary fake;
    RegisterDriver("Card", GetParam().path);
    CAsioHost host;
    host.CreateDriverList();
    host.LoadDriver("Card");
    EXPECT_TRUE(m_output.Contains(GetParam().reason)) << GetParam().reason;
    // The fake is opened by the test itself, so its record can be read even though the host loaded
    // nothing.
    EXPECT_EQ(fake.State()->initCalls, 0);
    EXPECT_EQ(host.SetStreamingRingBuffer("In 1", nullptr), -1);
    EXPECT_TRUE(m_output.Contains("Unable to find match for Input Connector: 'In 1'"));
    host.UnloadDriver();
    // An unload after a refused load has no driver to exit.
    EXPECT_FALSE(m_output.Contains("Calling ASIOExit() ..."));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, AsioRefusedDriverTest,
    ::testing::Values(
        // A library named in a settings file is never looked up on the search path.
        RefusedCase{"RelativePath", "libnubrix_fake_asio.so", "the library path is not absolute"},
        RefusedCase{"NoPath", "", "the library path is not absolute"},
        RefusedCase{"MissingLibrary", "/nonexistent/libdriver.so", "No such file"},
        RefusedCase{"NoEntryPoint", LibraryWithoutEntryPoint(),
                    "the library has no entry point NubrixAsioGetDriver"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsioRegistryTest, UnlistedNameLoadsNothing) {
    RegisterDriver("Fake", NUBRIX_FAKE_ASIO_LIBRARY);
    CAsioHost host;
    host.CreateDriverList();
    // The registered name is a prefix of this one, so a match on the beginning alone would load
    // the wrong driver.
    host.LoadDriver("Fake Two");
    EXPECT_TRUE(m_output.Contains("ASIO driver 'Fake Two' is not installed"));
    // Goes in as the room in names and comes back as the number filled; starting at 8 shows that
    // the call really sets it to 0.
    int count = 8;
    const char* names[8];
    host.GetDriverInputNames(names, &count);
    EXPECT_EQ(count, 0);
    host.UnloadDriver();
}

}  // namespace
}  // namespace nubrix::test
