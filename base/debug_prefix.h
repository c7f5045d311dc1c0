// The global trace prefix: written rarely (when an interface's audio is set up),
// read by every trace line of every thread. A sequence lock lets readers copy it
// without a lock and never see a half-written text.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "base/trace_limits.h"

namespace nubrix::trace {

class CDebugPrefix {
public:
    CDebugPrefix();
    // Keeps at most kMaxPrefixUnits characters.
    void Set(const char* prefix);
    // Copies the prefix into out (kPrefixBytes bytes); returns its byte length.
    std::size_t CopyTo(char* out) const;

private:
    std::mutex m_writerMutex;  // writers only
    std::atomic<unsigned> m_sequence{0};
    std::atomic<char> m_bytes[kPrefixBytes];
};

CDebugPrefix& GlobalDebugPrefix();

}  // namespace nubrix::trace
