// One program version: four numbers, a platform and a build kind, as shown in the
// About box and packed into 32 bits on the wire.
#pragma once

#include "base/build_version.h"
#include "platform/win32/types.h"

class CVersionInfo {
public:
    enum Platform : int {
        kPlatformWindowsX86 = 0,
        kPlatformWindowsCe = 1,
        kPlatformIos = 2,
        kPlatformDroid = 3,
        kPlatformMac = 4,
        kPlatformLinux = 5,
        kPlatformWindowsX64 = 6,
        kPlatformNotSet = 15,
    };
    enum BuildKind : int {
        kBuildRelease = 0,
        kBuildDebug = 1,
        kBuildPrerelease = 2,
        kBuildPrivate = 3,
        kBuildSpecial = 4,
        kBuildInferred = 5,
    };

    // 0.0.0.0, platform not set, release. With fromOwnModule, this program's own
    // version as the build gave it, on platform Linux.
    explicit constexpr CVersionInfo(bool fromOwnModule);

    // Bits 28-31 major, 24-27 minor, 20-23 build, 8-19 revision, 4-7 platform, 0-3 kind;
    // summed without masking, so each part must fit its width. Returns out.
    DWORD* Pack(DWORD* out) const;
    void Unpack(DWORD packed);
    // A value above 0x0FFFFFFF is packed; any other is the older form with one byte
    // per part, most significant first, and no platform.
    void SetFromWire(DWORD value);

    // Build and revision 0xFFFF match any build and revision.
    bool IsOlderThan(WORD major, WORD minor, WORD build, WORD revision) const;
    bool IsAtLeast(WORD major, WORD minor, WORD build, WORD revision) const {
        return !IsOlderThan(major, minor, build, revision);
    }

    // "major.minor.build-revision (platform)" into outBytes bytes, cut when too long.
    // 0, or a negative result when the text was cut.
    int Format(char* out, DWORD outBytes) const;

    // Whether a server's compatibility answer counts: it must come from one of the
    // known server applications at version 3.3.1.7 or later.
    static bool IsTrustedUpdateSource(DWORD applicationId, DWORD wireVersion);

    WORD Major() const { return m_major; }
    WORD Minor() const { return m_minor; }
    WORD Build() const { return m_build; }
    WORD Revision() const { return m_revision; }
    int GetPlatform() const { return m_platform; }
    int GetBuildKind() const { return m_buildKind; }

private:
    WORD m_major = 0;
    WORD m_minor = 0;
    WORD m_build = 0;
    WORD m_revision = 0;
    int m_platform = kPlatformNotSet;
    int m_buildKind = kBuildRelease;
};

constexpr CVersionInfo::CVersionInfo(bool fromOwnModule) {
    if (fromOwnModule) {
        m_major = static_cast<WORD>(kBuildVersionMajor);
        m_minor = static_cast<WORD>(kBuildVersionMinor);
        m_build = static_cast<WORD>(kBuildVersionPatch);
        m_revision = static_cast<WORD>(kBuildVersionTweak);
        m_platform = kPlatformLinux;
    }
}

// The intercom server's version, set from its messages.
extern CVersionInfo g_serverVersion;
// This program's version, the one the About box shows and the server is told.
extern CVersionInfo g_appVersion;
