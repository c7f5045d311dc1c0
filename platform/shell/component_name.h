// Names of downloaded components: a plain file name inside the download folder.
#pragma once

#include <string_view>

namespace nubrix::shell {

// False for an empty name, one holding '/' or '\', or one holding "..".
bool IsPlainComponentName(std::string_view name);

}  // namespace nubrix::shell
