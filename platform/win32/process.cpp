/*
 * Reads the /proc/self/exe link; readlink writes no terminator, so the length it returns sets the
 * string's end.
 */
#include "platform/win32/process.h"

#include <unistd.h>

#include <climits>

namespace nubrix::win32 {
std::string GetModulePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}
}  // namespace nubrix::win32
