// The protected-data blob reader on any bytes, in both scopes, with real keys in a
// scratch folder: a blob that opens gives exactly its clear bytes' length, a refused
// one leaves nothing behind, and the input protected in turn opens to itself and only
// in its own scope. Byte 0 chooses the scope.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dpapi/dpapi.h"
#include "platform/registry/store.h"

namespace {

// Magic, version, nonce and tag around the clear bytes.
constexpr std::size_t kBlobOverhead = 4 + 1 + 12 + 16;

std::string g_folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/nubrix-blob-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        Fail("no scratch folder");
    }
    g_folder = folder;
    std::atexit(RemoveFolder);
    nubrix::registry::SetStoreLocation({g_folder + "/machine", g_folder + "/user"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const DWORD flags =
        CRYPTPROTECT_UI_FORBIDDEN | ((data[0] & 1) ? CRYPTPROTECT_LOCAL_MACHINE : 0);
    const DWORD otherScope = flags ^ CRYPTPROTECT_LOCAL_MACHINE;
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;

    std::vector<std::uint8_t> out = {0xEE};
    if (CryptUnprotectData(input, length, flags, &out)) {
        if (out.size() + kBlobOverhead != length) {
            Fail("an opened blob of the wrong length");
        }
    } else if (!out.empty()) {
        Fail("a refused blob left bytes behind");
    }

    std::vector<std::uint8_t> blob;
    if (!CryptProtectData(input, length, flags, &blob)) {
        Fail("protecting failed");
    }
    if (!CryptUnprotectData(blob.data(), blob.size(), flags, &out) ||
        out != std::vector<std::uint8_t>(input, input + length)) {
        Fail("a protected input does not open to itself");
    }
    if (CryptUnprotectData(blob.data(), blob.size(), otherScope, &out)) {
        Fail("a blob opens in the other scope");
    }
    return 0;
}
