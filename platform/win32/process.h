// Facts about the running program.
#pragma once

#include <string>

namespace nubrix::win32 {
// Full path of the running executable (GetModuleFileName); empty when unknown.
std::string GetModulePath();
}  // namespace nubrix::win32
