// Trace prefixes: the global one, written rarely (when an interface's audio is set up)
// and read by every trace line, and those of the threads that belong to an interface.
// A sequence lock lets readers copy one without a lock and never see a half-written
// text.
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

// While it lives, the lines of the calling thread carry the given prefix (it may be set
// or changed meanwhile, and it must outlive the scope) instead of the global one: the
// threads of an interface carry that interface's tag.
class CThreadDebugPrefix {
public:
    explicit CThreadDebugPrefix(const CDebugPrefix* prefix);
    ~CThreadDebugPrefix();
    CThreadDebugPrefix(const CThreadDebugPrefix&) = delete;
    CThreadDebugPrefix& operator=(const CThreadDebugPrefix&) = delete;

private:
    const CDebugPrefix* m_previous;
};

// The prefix of the calling thread's lines, copied as CDebugPrefix::CopyTo does.
std::size_t CopyLinePrefix(char* out);

}  // namespace nubrix::trace
