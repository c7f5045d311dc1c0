// Sizes of trace lines, in UTF-16 units as the log file counts them.
#pragma once

#include <cstddef>

namespace nubrix::trace {
constexpr std::size_t kMaxLineUnits = 999;    // a formatted line and prefix + line
constexpr std::size_t kMaxPrefixUnits = 50;   // the global prefix
constexpr std::size_t kMaxRecordUnits = 300;  // one Debug_Log record, time stamp included
// UTF-8 takes at most 3 bytes per UTF-16 unit; room for a whole line plus its end.
constexpr std::size_t kLineBytes = kMaxLineUnits * 3 + 8;
constexpr std::size_t kPrefixBytes = kMaxPrefixUnits * 3 + 1;
}  // namespace nubrix::trace
