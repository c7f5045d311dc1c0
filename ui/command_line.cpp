/*
 * Turns the argument list into a CommandLine in two passes. The first rebuilds the whole line as
 * text and finds the program's folder, and the second picks out the options. The profile name is
 * cut to its limit at the end, once the last "/profile" has been seen.
 */
#include "ui/command_line.h"

#include <algorithm>
#include <cctype>

#include "base/debug_print.h"
#include "platform/win32/process.h"
#include "platform/win32/text.h"

namespace {

constexpr std::size_t kMaxProfileNameUnits = 50;

std::string LowerAscii(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "/opt/nubrix/app" gives "/opt/nubrix". A bare "app" has no separator, so the module's path is
// asked instead, and "." is the last resort.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        return path.substr(0, slash);
    }
    // Started through PATH: the folder is where the executable really is.
    const std::string module = nubrix::win32::GetModulePath();
    const std::size_t moduleSlash = module.rfind('/');
    return moduleSlash != std::string::npos ? module.substr(0, moduleSlash) : std::string(".");
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine* out) {
    if (arguments.empty()) {
        // The caller's structure is left untouched here; in every other case it is reset first.
        return false;
    }
    *out = CommandLine{};
    out->exePath = arguments[0];
    out->commandLine = "\"" + out->exePath + "\"";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        out->commandLine += " " + arguments[i];
    }
    out->exeFolder = FolderOf(out->exePath);

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Only this copy is lowered, so a profile name keeps its case.
        const std::string option = LowerAscii(arguments[i]);
        if (option == "/profile") {
            // A trailing "/profile" names nothing and is ignored.
            if (i + 1 < arguments.size()) {
                // Stepping i past the name keeps it from being read as an option: "/profile
                // /debug" names a profile "/debug" and leaves debugOption false. A repeated
                // "/profile" overrides the earlier one.
                out->profileName = arguments[++i];
            }
        } else if (option == "/debug") {
            out->debugOption = true;
        }
    }
    // The limit counts UTF-16 units, not bytes, so 50 accented letters still fit although they
    // take more bytes in UTF-8.
    if (nubrix::text::Utf16Length(out->profileName) > kMaxProfileNameUnits) {
        nubrix::text::CopyCut(out->profileName, kMaxProfileNameUnits, &out->profileName);
        DebugPrint("***WARNING*** Profile name longer than 50 characters, using: %s",
                   out->profileName.c_str());
    }
    return true;
}
