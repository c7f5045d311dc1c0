/*
 * Keeps short prefix texts that are read by trace lines without a lock. A writer makes the
 * sequence odd, changes the bytes and makes it even again; a reader copies and starts over if the
 * sequence moved. CopyLinePrefix picks the calling thread's own prefix when a CThreadDebugPrefix
 * is alive with one, else the global one.
 */
#include "base/debug_prefix.h"

#include <cstring>
#include <string_view>

#include "platform/win32/text.h"

namespace nubrix::trace {

CDebugPrefix::CDebugPrefix() {
    for (auto& byte : m_bytes) {
        byte.store(0, std::memory_order_relaxed);
    }
}

void CDebugPrefix::Set(const char* prefix) {
    // Null counts as an empty prefix.
    const std::string_view text = prefix != nullptr ? prefix : "";
    const std::size_t length = text::PrefixBytesForUnits(text, kMaxPrefixUnits);
    std::lock_guard lock(m_writerMutex);
    const unsigned sequence = m_sequence.load(std::memory_order_relaxed);
    // Going from 4, readers see 5 during the change and 6 after it. The parity also survives the
    // unsigned wrap.
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees a new byte also sees the odd sequence.
    for (std::size_t i = 0; i < length; ++i) {
        m_bytes[i].store(text[i], std::memory_order_release);
    }
    m_bytes[length].store(0, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

std::size_t CDebugPrefix::CopyTo(char* out) const {
    for (;;) {
        const unsigned before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) {
            continue;  // a writer is in the middle; it takes a few nanoseconds
        }
        std::size_t length = 0;
        // The bound leaves room for the terminator and stops the copy even if mixed old and new
        // bytes show none.
        while (length + 1 < kPrefixBytes) {
            const char c = m_bytes[length].load(std::memory_order_acquire);
            if (c == 0) {
                break;
            }
            out[length++] = c;
        }
        out[length] = 0;
        // The acquire loads of the bytes keep this second look after them, so relaxed is enough
        // here.
        if (m_sequence.load(std::memory_order_relaxed) == before) {
            return length;
        }
    }
}

CDebugPrefix& GlobalDebugPrefix() {
    // Built on first use, so lines traced during static initialisation find it ready.
    static CDebugPrefix prefix;
    return prefix;
}

namespace {

thread_local const CDebugPrefix* t_threadPrefix = nullptr;

}  // namespace

CThreadDebugPrefix::CThreadDebugPrefix(const CDebugPrefix* prefix) : m_previous(t_threadPrefix) {
    t_threadPrefix = prefix;
}

CThreadDebugPrefix::~CThreadDebugPrefix() {
    t_threadPrefix = m_previous;
}

std::size_t CopyLinePrefix(char* out) {
    const CDebugPrefix* own = t_threadPrefix;
    return own != nullptr ? own->CopyTo(out) : GlobalDebugPrefix().CopyTo(out);
}

}  // namespace nubrix::trace
