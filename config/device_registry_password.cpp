// Login name and password. The password is stored only in protected form; a clear
// text left by older versions is still read and replaced at the next write.
#include <vector>

#include "config/device_registry.h"
#include "platform/dpapi/dpapi.h"
#include "platform/win32/text.h"
#include "platform/win32/wipe_secret.h"

namespace {

using nubrix::WipeSecret;

constexpr const char* kPasswordValue = "Password";

// Local-machine scope for the profile every user of the computer shares.
DWORD ProtectionFlags(HKEY root) {
    // With CRYPTPROTECT_UI_FORBIDDEN the call fails instead of showing a prompt. Reading and
    // writing must use the same root, since it selects the scope.
    return CRYPTPROTECT_UI_FORBIDDEN | (root == HKEY_USERS ? CRYPTPROTECT_LOCAL_MACHINE : 0);
}

}  // namespace

bool CDeviceRegistry::ReadPassword(std::string* password, ULONG capacity) {
    if (!Open()) {
        return false;
    }
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> stored;
    if (m_RegKey.QueryValue(kPasswordValue, &type, &stored) != ERROR_SUCCESS) {
        return false;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        WipeSecret(&stored);
        return ReadString(kPasswordValue, password, &capacity);
    }
    if (type != REG_BINARY) {
        return false;
    }
    std::vector<std::uint8_t> clear;
    if (!CryptUnprotectData(stored.data(), stored.size(), ProtectionFlags(s_m_hRootKey), &clear)) {
        return false;
    }
    bool read = false;
    const std::size_t units = clear.size() / 2;
    if (clear.size() % 2 == 0 && units + 1 <= capacity) {
        std::u16string utf16(units, u'\0');
        for (std::size_t i = 0; i < units; ++i) {
            utf16[i] = static_cast<char16_t>(clear[2 * i] | (clear[2 * i + 1] << 8));
        }
        password->reserve(units * 3);  // so that no partial copy is left behind by growth
        read = nubrix::text::FromUtf16(utf16, password);
        WipeSecret(&utf16);
    }
    WipeSecret(&clear);
    return read;
}

void CDeviceRegistry::GetUserNameAndPassword(std::string* name, ULONG* nameCapacity,
                                             std::string* password, ULONG* passwordCapacity) {
    if (!ReadString(kUserNameValue, name, nameCapacity)) {
        name->clear();
    }
    WipeSecret(password);
    if (!ReadPassword(password, *passwordCapacity)) {
        WipeSecret(password);
    }
}

bool CDeviceRegistry::SetUserNameAndPassword(const std::string& name, const std::string& password) {
    const bool nameWritten = WriteString(kUserNameValue, name);
    if (!Open()) {
        return false;
    }
    std::string clear;
    clear.reserve(nubrix::text::Utf16Length(password) * 2);
    nubrix::text::AppendUtf16Le(password, &clear);
    std::vector<std::uint8_t> blob;
    const bool protectedOk =
        CryptProtectData(reinterpret_cast<const std::uint8_t*>(clear.data()), clear.size(),
                         ProtectionFlags(s_m_hRootKey), &blob) != FALSE;
    WipeSecret(&clear);
    if (!protectedOk) {
        return false;
    }
    const bool passwordWritten =
        m_RegKey.SetBinaryValue(kPasswordValue, blob.data(), static_cast<ULONG>(blob.size())) ==
        ERROR_SUCCESS;
    return nameWritten && passwordWritten;
}
