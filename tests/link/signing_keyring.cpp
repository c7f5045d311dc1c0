/*
 * Runs the gpg command line through the shell to make a key without a passphrase, export its
 * public half and sign files with it, all under a GNUPGHOME inside the temp folder, so the user's
 * own keys stay out of it.
 */
#include "tests/link/signing_keyring.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace nubrix::test {

SigningKeyring::SigningKeyring()
    : m_home(m_dir.File("gnupg")), m_keyring(m_dir.File("trusted.gpg")) {
    if (!GpgAvailable() || ::mkdir(m_home.c_str(), 0700) != 0) {
        return;
    }
    // The export runs only if key generation succeeded, so m_ready stands for both.
    m_ready = Gpg("--passphrase '' --quick-gen-key 'Nubrix Update Test <update@example.invalid>' "
                  "ed25519 sign never") &&
              Gpg("--export --output '" + m_keyring + "'");
}

SigningKeyring::~SigningKeyring() {
    // Runs before m_dir is destroyed, while the agent's home still exists.
    if (m_ready) {
        const std::string command =
            "GNUPGHOME='" + m_home + "' gpgconf --kill gpg-agent >/dev/null 2>&1";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }
}

bool SigningKeyring::Sign(const std::string& file) const {
    // --yes lets a repeated call replace the earlier .sig.
    return Gpg("--yes --detach-sign --output '" + file + ".sig' '" + file + "'");
}

bool SigningKeyring::GpgAvailable() {
    return ::access("/usr/bin/gpg", X_OK) == 0 && ::access("/usr/bin/gpgv", X_OK) == 0;
}

bool SigningKeyring::Gpg(const std::string& arguments) const {
    // The paths come from TempDir and hold no quote.
    const std::string command =
        "GNUPGHOME='" + m_home + "' /usr/bin/gpg --batch --quiet " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace nubrix::test
