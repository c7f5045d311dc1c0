// A throwaway OpenPGP key for one test: its public keyring file, and detached
// signatures made with it, so that downloads can be signed, unsigned or wrongly signed.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace nubrix::test {

class SigningKeyring {
public:
    // Generates the key in a private GNUPGHOME; Ready() is false when gpg failed.
    SigningKeyring();
    // Stops the gpg-agent that key generation started.
    ~SigningKeyring();
    SigningKeyring(const SigningKeyring&) = delete;
    SigningKeyring& operator=(const SigningKeyring&) = delete;

    bool Ready() const { return m_ready; }
    // The public keyring gpgv checks against.
    const std::string& KeyringPath() const { return m_keyring; }
    // Writes "<file>.sig", a detached signature of file; false on failure.
    bool Sign(const std::string& file) const;

    static bool GpgAvailable();

private:
    bool Gpg(const std::string& arguments) const;

    TempDir m_dir;
    std::string m_home;
    std::string m_keyring;
    bool m_ready = false;
};

}  // namespace nubrix::test
