/*
 * Registers itself as the debug output sink and collects each text under m_mutex, so queries may
 * run beside writing threads.
 */
#include "tests/support/debug_output_capture.h"

#include "base/trace_queue.h"
#include "platform/win32/debug_output.h"

namespace nubrix::test {

DebugOutputCapture::DebugOutputCapture() {
    win32::SetDebugOutputSink(&Sink, this);
}

DebugOutputCapture::~DebugOutputCapture() {
    // Clears the sink instead of restoring an earlier one, so captures do not nest.
    win32::SetDebugOutputSink(nullptr, nullptr);
}

void DebugOutputCapture::Sink(const char* text, void* context) {
    auto* self = static_cast<DebugOutputCapture*>(context);
    std::lock_guard lock(self->m_mutex);
    self->m_texts.emplace_back(text);
}

std::vector<std::string> DebugOutputCapture::Texts() const {
    // Flushed before locking, because Sink needs m_mutex for the lines still coming.
    trace::FlushTraceQueue();
    std::lock_guard lock(m_mutex);
    return m_texts;
}

bool DebugOutputCapture::Contains(const std::string& fragment) const {
    trace::FlushTraceQueue();
    std::lock_guard lock(m_mutex);
    for (const auto& text : m_texts) {
        if (text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Does not flush, so lines still queued can appear afterwards.
void DebugOutputCapture::Clear() {
    std::lock_guard lock(m_mutex);
    m_texts.clear();
}

}  // namespace nubrix::test
