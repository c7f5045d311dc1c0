// Captures what the program hands to the debugger output while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace nubrix::test {

class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Both first wait until the lines queued by time-critical threads are out (unless a
    // test holds the trace writer).
    // Every text passed to OutputDebugString, exactly as passed (line end included).
    std::vector<std::string> Texts() const;
    // True when some captured text contains the fragment.
    bool Contains(const std::string& fragment) const;
    void Clear();

private:
    static void Sink(const char* text, void* context);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

}  // namespace nubrix::test
