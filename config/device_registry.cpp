#include "config/device_registry.h"

#include <cstdio>

#include "base/string_table.h"
#include "platform/win32/text.h"

namespace {

constexpr std::size_t kCompanyNameUnits = 99;  // room for 100 with the terminator
constexpr const char* kDefaultProfile = "Default";
constexpr const char* kProfileValue = "Profile";

std::string SubkeyName(std::int32_t interfaceIndex) {
    // Pads to at least three digits: 7 gives "007" and 123 gives "123".
    char name[16];
    std::snprintf(name, sizeof name, "%03d", interfaceIndex);
    return name;
}

}  // namespace

HKEY CDeviceRegistry::s_m_hRootKey = nullptr;
std::string CDeviceRegistry::s_m_szProfilePath;
std::string CDeviceRegistry::s_m_szProfileName;

// Constructing it touches no registry key, so it can exist before InitProfile has chosen a root.
CDeviceRegistry g_appProfile(CDeviceRegistry::kProfileKeyIndex);

CDeviceRegistry::CDeviceRegistry(std::int32_t interfaceIndex) : m_nInterfaceIndex(interfaceIndex) {}

CDeviceRegistry::~CDeviceRegistry() {
    Close();
}

void CDeviceRegistry::InitProfile(const std::string& profileName) {
    std::string company;
    nubrix::text::CopyCut(LoadStringResource(IDS_COMPANY_NAME), kCompanyNameUnits, &company);

    // Stays null when neither base key can be created; later opens then fail and the getters give
    // their defaults.
    s_m_hRootKey = nullptr;
    CRegKey baseKey;
    std::string basePath = ".Default\\Software\\" + company + "\\Nubrix";
    if (baseKey.Create(HKEY_USERS, basePath) == ERROR_SUCCESS) {
        s_m_hRootKey = HKEY_USERS;
    } else {
        basePath = "Software\\" + company + "\\Nubrix";
        if (baseKey.Create(HKEY_CURRENT_USER, basePath) == ERROR_SUCCESS) {
            s_m_hRootKey = HKEY_CURRENT_USER;
        }
    }

    const std::string profile = profileName.empty() ? kDefaultProfile : profileName;
    if (baseKey.IsOpen()) {
        baseKey.SetStringValue(kProfileValue, profile);
    }
    // Keeps the name as given: for an empty name the path ends in "Default" while GetProfileName
    // still returns empty text.
    s_m_szProfileName = profileName;
    s_m_szProfilePath = basePath + "\\" + profile;
    baseKey.Close();
}

void CDeviceRegistry::GetProfileName(std::string* buffer, std::int32_t capacity) {
    // One unit is left for the terminator: a capacity of 51 allows 50 units, and 0 or less allows
    // none.
    const std::size_t units = capacity > 0 ? static_cast<std::size_t>(capacity) - 1 : 0;
    nubrix::text::CopyCut(s_m_szProfileName, units, buffer);
}

std::string CDeviceRegistry::KeyPath() const {
    if (m_nInterfaceIndex == kProfileKeyIndex) {
        return s_m_szProfilePath;
    }
    return s_m_szProfilePath + "\\" + SubkeyName(m_nInterfaceIndex);
}

bool CDeviceRegistry::OpenKey(bool create) {
    // The acquire pairs with the release store below, so a thread that sees true also sees the
    // opened m_RegKey.
    if (m_bOpen.load(std::memory_order_acquire)) {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_openLock);
    // Another thread may have opened the key while this one waited for the lock.
    if (m_bOpen.load(std::memory_order_relaxed)) {
        return true;
    }
    if (s_m_hRootKey == nullptr) {
        return false;
    }
    const std::string path = KeyPath();
    const LONG result = create ? m_RegKey.Create(s_m_hRootKey, path, KEY_READ | KEY_WRITE)
                               : m_RegKey.Open(s_m_hRootKey, path, KEY_READ | KEY_WRITE);
    // A failure leaves the flag false, so the next call tries again and can find a key created
    // meanwhile.
    if (result == ERROR_SUCCESS) {
        m_bOpen.store(true, std::memory_order_release);
    }
    return m_bOpen.load(std::memory_order_relaxed);
}

bool CDeviceRegistry::Open() {
    return OpenKey(false);
}

bool CDeviceRegistry::Create() {
    return OpenKey(true);
}

bool CDeviceRegistry::Close() {
    std::lock_guard<std::mutex> lock(m_openLock);
    // The flag falls only after a successful close. The result is the state left behind, so false
    // means closed.
    if (m_bOpen.load(std::memory_order_relaxed) && m_RegKey.Close() == ERROR_SUCCESS) {
        m_bOpen.store(false, std::memory_order_release);
    }
    return m_bOpen.load(std::memory_order_relaxed);
}

bool CDeviceRegistry::ReadDword(const char* name, DWORD* out) {
    if (!Open()) {
        return false;
    }
    DWORD value = 0;
    if (m_RegKey.QueryDWORDValue(name, value) != ERROR_SUCCESS) {
        return false;
    }
    *out = value;
    return true;
}

bool CDeviceRegistry::WriteDword(const char* name, DWORD value) {
    // Open does not create, so a missing key makes the write fail; setters that must work on a new
    // profile call Create first.
    return Open() && m_RegKey.SetDWORDValue(name, value) == ERROR_SUCCESS;
}

bool CDeviceRegistry::ReadString(const char* name, std::string* buffer, ULONG* capacity) {
    if (!Open()) {
        return false;
    }
    // The query gets a local count, so the caller's capacity stays as it was.
    ULONG chars = *capacity;
    return m_RegKey.QueryStringValue(name, buffer, &chars) == ERROR_SUCCESS;
}

bool CDeviceRegistry::WriteString(const char* name, const std::string& text) {
    return Open() && m_RegKey.SetStringValue(name, text, REG_SZ) == ERROR_SUCCESS;
}

bool CDeviceRegistry::Exists() {
    if (!Open()) {
        return false;
    }
    // Only emptiness matters here: a name longer than the login field still counts as
    // a name, so its interface is kept rather than deleted.
    std::string name;
    ULONG chars = kCredentialCapacity;
    const LONG result = m_RegKey.QueryStringValue(kUserNameValue, &name, &chars);
    if ((result == ERROR_SUCCESS && !name.empty()) || result == ERROR_MORE_DATA) {
        return true;
    }
    Delete();
    return false;
}

bool CDeviceRegistry::Delete() {
    // Close takes m_openLock itself and the mutex is not recursive, so this call must finish
    // before the lock below is taken.
    Close();
    std::lock_guard<std::mutex> lock(m_openLock);
    // m_RegKey serves here for the parent key while the open flag stays false; it is closed again
    // before the lock is released.
    if (s_m_hRootKey == nullptr ||
        m_RegKey.Open(s_m_hRootKey, s_m_szProfilePath, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) {
        return false;
    }
    bool deleted = false;
    // The profile key has no numbered subkey: index -1 would format as "-01".
    if (m_nInterfaceIndex != kProfileKeyIndex) {
        m_RegKey.DeleteSubKey(SubkeyName(m_nInterfaceIndex).c_str());
        deleted = true;
    }
    m_RegKey.Close();
    return deleted;
}

int TrimTrailingWhitespace(std::string* text) {
    std::size_t end = text->size();
    // Walks back from the end: "Mic \r\n" shrinks from 6 bytes to 3, and a text of white space
    // alone becomes empty.
    while (end > 0) {
        const char c = (*text)[end - 1];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
            break;
        }
        --end;
    }
    text->resize(end);
    return 0;
}
