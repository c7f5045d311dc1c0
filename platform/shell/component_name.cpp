/*
 * Judges a name by its text alone, so "a..b" is refused like "..".
 */
#include "platform/shell/component_name.h"

namespace nubrix::shell {

bool IsPlainComponentName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

}  // namespace nubrix::shell
