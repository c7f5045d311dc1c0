// Filtered trace: a line with a level and a 32-bit message id is printed only when
// the process-wide debug filter passes it. The server can replace the filter.
#pragma once

#include <atomic>
#include <cstdint>

enum DebugLevel : int {
    kDebugLevelError = 0,
    kDebugLevelWarning = 1,
    kDebugLevelInfo = 2,
    kDebugLevelDetail = 3,
};

class CDebugFilter {
public:
    static constexpr int kMaxFilters = 256;
    static constexpr std::uint32_t kDefaultWord = 0xBFFFFFFFu;  // errors and warnings, any id

    CDebugFilter();

    // Replaces the entries with count words (only the first 256 are kept; a count of
    // zero or below leaves no entry, so nothing passes).
    void SetFilters(std::int16_t count, const std::uint32_t* words);
    bool Matches(int level, std::uint32_t id) const;
    int Count() const { return m_count.load(std::memory_order_acquire); }
    std::uint32_t Word(int index) const { return m_words[index].load(std::memory_order_relaxed); }

private:
    // Plain words, parsed on use, so a reader during a replacement sees whole words.
    std::atomic<int> m_count{0};
    std::atomic<std::uint32_t> m_words[kMaxFilters];
};

extern CDebugFilter g_debugFilter;

void LogError(CDebugFilter* filter, std::uint32_t id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogInfo(CDebugFilter* filter, std::uint32_t id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogDetail(CDebugFilter* filter, std::uint32_t id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
