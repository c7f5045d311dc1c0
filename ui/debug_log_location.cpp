/*
 * Opens the log in the program's folder and, if that fails, in a per-user state folder that it
 * creates when needed. A negative result from OpenDebugLog is what triggers the second attempt.
 */
#include "ui/debug_log_location.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/debug_log.h"
#include "base/debug_print.h"

std::string DebugLogFallbackFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path is accepted; a relative or empty value falls through to HOME.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/nubrix";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/nubrix";
    }
    return {};
}

int OpenProgramDebugLog(const std::string& exeFolder) {
    const int result = OpenDebugLog(exeFolder.c_str());
    if (result >= 0) {
        return result;
    }
    const std::string fallback = DebugLogFallbackFolder();
    if (fallback.empty()) {
        return result;
    }
    std::error_code error;
    // True only when a folder was newly made, so the permissions of an existing one are left
    // alone. Errors are not examined here, since a folder that cannot be used shows up when the
    // log is opened.
    if (std::filesystem::create_directories(fallback, error)) {
        // The log holds addresses and login names: only its owner reads it.
        std::filesystem::permissions(fallback, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    const int fallbackResult = OpenDebugLog(fallback.c_str());
    if (fallbackResult >= 0) {
        DebugPrint("***NOTICE*** %s cannot take the Debug_Log file; it is %s", exeFolder.c_str(),
                   g_debugLogFile.Path().c_str());
    }
    return fallbackResult;
}
