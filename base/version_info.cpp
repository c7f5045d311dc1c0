/*
 * Converts a program version between its four numbers, the 32-bit wire value and display text, and
 * compares versions. SetFromWire tells the two wire forms apart and hands the packed one to
 * Unpack, the reverse of Pack. The check of a server's answer decodes into a temporary object, so
 * the global versions stay untouched.
 */
#include "base/version_info.h"

#include <cstdio>

namespace {

// The packed form has 4 bits each for major, minor and build and 12 for the revision.
static_assert(kBuildVersionMajor <= 15 && kBuildVersionMinor <= 15 && kBuildVersionPatch <= 15 &&
                  kBuildVersionTweak <= 4095,
              "the project version does not fit the packed version the server expects");

// Windows' STRSAFE_E_INSUFFICIENT_BUFFER.
constexpr int kInsufficientBuffer = static_cast<int>(0x8007007Au);

constexpr DWORD kTrustedServerIds[] = {0x58EB009Cu, 0x0B23A16Du, 0x364D4602u, 0xE992A923u};

const char* PlatformName(int platform) {
    static constexpr const char* kNames[] = {"Windows x86", "Windows CE", "iOS",        "Droid",
                                             "MAC",         "Linux",      "Windows x64"};
    // The packed field can carry 0 to 15 but only 0 to 6 have names; 15, platform not set, ends
    // here too.
    if (platform < 0 || platform >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) {
        return "Unknown";
    }
    return kNames[platform];
}

}  // namespace

// Constant-initialised, so other globals' constructors may already read them.
constinit CVersionInfo g_serverVersion(false);
constinit CVersionInfo g_appVersion(true);

// Version 3.3.1-7 for Linux, release, gives 0x33100750. A revision of 4096 would carry into the
// build number.
DWORD* CVersionInfo::Pack(DWORD* out) const {
    *out = (static_cast<DWORD>(m_major) << 28) + (static_cast<DWORD>(m_minor) << 24) +
           (static_cast<DWORD>(m_build) << 20) + (static_cast<DWORD>(m_revision) << 8) +
           (static_cast<DWORD>(m_platform) << 4) + static_cast<DWORD>(m_buildKind);
    return out;
}

void CVersionInfo::Unpack(DWORD packed) {
    m_major = static_cast<WORD>(packed >> 28);
    m_minor = static_cast<WORD>((packed >> 24) & 0xF);
    m_build = static_cast<WORD>((packed >> 20) & 0xF);
    m_revision = static_cast<WORD>((packed >> 8) & 0xFFF);
    m_platform = static_cast<int>((packed >> 4) & 0xF);
    m_buildKind = static_cast<int>(packed & 0xF);
}

void CVersionInfo::SetFromWire(DWORD value) {
    // A packed value with major 1 or more is at least 0x10000000, so major 0 cannot be told from
    // the older form. 0x03030107 is read below as 3.3.1-7.
    if (value > 0x0FFFFFFFu) {
        Unpack(value);
        return;
    }
    m_major = static_cast<WORD>(value >> 24);
    m_minor = static_cast<WORD>((value >> 16) & 0xFF);
    m_build = static_cast<WORD>((value >> 8) & 0xFF);
    m_revision = static_cast<WORD>(value & 0xFF);
    m_platform = kPlatformNotSet;
    // The older form has no build kind, so the revision byte decides: 0 is private, 255 release,
    // anything else prerelease.
    m_buildKind = m_revision == 0     ? kBuildPrivate
                  : m_revision == 255 ? kBuildRelease
                                      : kBuildPrerelease;
}

// True when the arguments are newer than this object: 3.3.1-7 is older than 3.4.0-0, decided at
// the minor number. Equal versions give false.
bool CVersionInfo::IsOlderThan(WORD major, WORD minor, WORD build, WORD revision) const {
    if (major != m_major) {
        return major > m_major;
    }
    if (minor != m_minor) {
        return minor > m_minor;
    }
    // A build wildcard ends the comparison, so the revision is then ignored as well.
    if (build == 0xFFFF) {
        return false;
    }
    if (build != m_build) {
        return build > m_build;
    }
    if (revision == 0xFFFF) {
        return false;
    }
    return revision > m_revision;
}

int CVersionInfo::Format(char* out, DWORD outBytes) const {
    if (outBytes == 0) {
        return kInsufficientBuffer;
    }
    const int length = std::snprintf(out, outBytes, "%d.%d.%d-%d (%s)", m_major, m_minor, m_build,
                                     m_revision, PlatformName(m_platform));
    // snprintf returns the full length without the final zero: "3.3.1-7 (Linux)" has 15 characters
    // and needs 16 bytes, so 15 already counts as cut.
    return (length < 0 || static_cast<DWORD>(length) >= outBytes) ? kInsufficientBuffer : 0;
}

bool CVersionInfo::IsTrustedUpdateSource(DWORD applicationId, DWORD wireVersion) {
    CVersionInfo version(false);
    version.SetFromWire(wireVersion);
    bool known = false;
    for (const DWORD id : kTrustedServerIds) {
        known = known || id == applicationId;
    }
    return known && version.IsAtLeast(3, 3, 1, 7);
}
