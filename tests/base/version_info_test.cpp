/*
 * Checks how a CVersionInfo is read from a 32-bit value, written back, compared and printed. Tests
 * start from CVersionInfo(false), fill it through SetFromWire or Unpack, and read it back through
 * PartsOf or the method under test. The table tests add each row's values to the failure text, so
 * a failing row can be told apart. The last test reads the build's own numbers and the two global
 * versions instead of a wire value.
 */
#include "base/version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Parts {
    WORD major, minor, build, revision;
    int platform, kind;
    bool operator==(const Parts&) const = default;
};

Parts PartsOf(const CVersionInfo& version) {
    return Parts{version.Major(),    version.Minor(),       version.Build(),
                 version.Revision(), version.GetPlatform(), version.GetBuildKind()};
}

DWORD Packed(const CVersionInfo& version) {
    DWORD packed = 0;
    EXPECT_EQ(version.Pack(&packed), &packed);
    return packed;
}

TEST(VersionInfoTest, SetFromWireReadsPackedAndLegacyForms) {
    struct Case {
        DWORD wire;
        Parts expected;
    };
    const Case cases[] = {
        {0x55000100u, {5, 5, 0, 1, 0, 0}},     // packed 5.5.0.1
        {0x03030107u, {3, 3, 1, 7, 15, 2}},    // legacy: prerelease
        {0x030301FFu, {3, 3, 1, 255, 15, 0}},  // legacy: release
        {0x03030100u, {3, 3, 1, 0, 15, 3}},    // legacy: private build
        {0x0FFFFFFFu, {15, 255, 255, 255, 15, 0}}, {0x10000000u, {1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wire);
        CVersionInfo version(false);
        version.SetFromWire(c.wire);
        EXPECT_EQ(PartsOf(version), c.expected);
    }
}

TEST(VersionInfoTest, UnpackThenPackGivesTheSameValue) {
    // From the top bit down: four bits each for major, minor and build, twelve for the revision,
    // four each for platform and build kind. Here that makes 0x33107051, where 0x070 is revision
    // 112.
    const DWORD packed = (3u << 28) + (3u << 24) + (1u << 20) + (112u << 8) + (5u << 4) + 1u;
    CVersionInfo version(false);
    version.Unpack(packed);
    EXPECT_EQ(PartsOf(version), (Parts{3, 3, 1, 112, 5, 1}));
    EXPECT_EQ(Packed(version), packed);
}

TEST(VersionInfoTest, IsOlderThanWithWildcards) {
    struct Case {
        DWORD wire;
        WORD major, minor, build, revision;
        bool older;
    };
    const Case cases[] = {
        {0x0201005Bu, 2, 1, 0, 92, true},            // 2.1.0.91
        {0x21005C00u, 2, 1, 0, 92, false},           // 2.1.0.92 (packed)
        {0x2050C800u, 2, 1, 0xFFFF, 0xFFFF, true},   // 2.0.5.200
        {0x02010909u, 2, 1, 0xFFFF, 0xFFFF, false},  // 2.1.9.9
        {0x02010909u, 2, 1, 9, 0xFFFF, false},
        {0x02010909u, 2, 1, 10, 0, true},
        {0x02010909u, 3, 0, 0, 0, true},
        {0x02010909u, 1, 9, 9, 9, false},
        {0x02010909u, 2, 0, 0xFFFF, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wire << std::dec << " vs " << c.major
                                        << "." << c.minor << "." << c.build << "." << c.revision);
        CVersionInfo version(false);
        version.SetFromWire(c.wire);
        EXPECT_EQ(version.IsOlderThan(c.major, c.minor, c.build, c.revision), c.older);
        EXPECT_EQ(version.IsAtLeast(c.major, c.minor, c.build, c.revision), !c.older);
    }
}

TEST(VersionInfoTest, TrustedUpdateSourceNeedsKnownServerAtLeast3317) {
    const DWORD packed3317 = 0x33100700u;
    const DWORD packed3316 = 0x33100600u;
    struct Case {
        DWORD applicationId;
        DWORD wire;
        bool trusted;
    };
    const Case cases[] = {
        {0x58EB009Cu, packed3317, true},   {0x0B23A16Du, packed3317, true},
        {0x364D4602u, 0x03030107u, true},  // legacy form
        {0xE992A923u, 0x40000000u, true},  {0x58EB009Cu, packed3316, false},
        {0x58EB009Cu, 0x03030106u, false}, {0x8071C6EDu, packed3317, false},
        {0x8071C6EDu, 0xF0000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.applicationId << " " << c.wire);
        EXPECT_EQ(CVersionInfo::IsTrustedUpdateSource(c.applicationId, c.wire), c.trusted);
    }
}

TEST(VersionInfoTest, FormatShowsVersionAndPlatformAndCutsToTheBuffer) {
    CVersionInfo version(false);
    version.SetFromWire(0x55000100u);
    char text[60];
    EXPECT_EQ(version.Format(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "5.5.0-1 (Windows x86)");

    version.Unpack(0x55000150u);
    EXPECT_EQ(version.Format(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "5.5.0-1 (Linux)");

    // Eight bytes hold the seven characters of the version and the terminator. The negative result
    // reports the cut, and the text is still terminated.
    char small[8];
    EXPECT_LT(version.Format(small, sizeof(small)), 0);
    EXPECT_STREQ(small, "5.5.0-1");
}

TEST(VersionInfoTest, OwnVersionIsTheProjectVersionOnLinux) {
    const CVersionInfo own(true);
    EXPECT_EQ(PartsOf(own),
              (Parts{static_cast<WORD>(kBuildVersionMajor), static_cast<WORD>(kBuildVersionMinor),
                     static_cast<WORD>(kBuildVersionPatch), static_cast<WORD>(kBuildVersionTweak),
                     5, 0}));
    EXPECT_EQ(PartsOf(g_appVersion), PartsOf(own));
    EXPECT_EQ(PartsOf(g_serverVersion), (Parts{0, 0, 0, 0, 15, 0}));
}

}  // namespace
