#include "platform/shell/temp_folder.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace nubrix::shell {

std::string GetTempPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr && dir[0] == '/' ? dir : "/tmp";
    if (path.back() != '/') {
        path += '/';
    }
    return path;
}

int CreatePrivateFolder(const std::string& path) {
    // mkdir fails with EEXIST for anything at the path, a symbolic link included, so a
    // folder planted in advance is never written into.
    if (::mkdir(path.c_str(), 0700) != 0) {
        return errno;
    }
    // The umask may have taken bits away, never added any; set the mode exactly.
    if (::chmod(path.c_str(), 0700) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace nubrix::shell

namespace nubrix::shell {

int RemoveFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error.value();
}

}  // namespace nubrix::shell
