// Stand-in for the trust verification of signed files: a detached OpenPGP signature
// checked with gpgv against one keyring file.
#pragma once

#include <string>

namespace nubrix::shell {

constexpr const char* kGpgvPath = "/usr/bin/gpgv";

// 0 when signature is a good signature of file by a key of keyring. Otherwise gpgv's
// exit status, or a negated errno value when gpgv could not be run or waited for. An
// empty keyring path never verifies (-ENOENT).
int VerifyDetachedSignature(const std::string& file, const std::string& signature,
                            const std::string& keyring);

}  // namespace nubrix::shell
