/*
 * Decides which trace lines are printed by comparing a message's level and id with a table of
 * packed words. The logging functions pass their level and arguments to LogFiltered, which has the
 * text formatted only after Matches finds an entry that lets it through. Readers take no lock:
 * SetFilters stores the words before it releases the count, and Matches acquires the count before
 * it reads the words.
 */
#include "base/debug_filter.h"

#include <algorithm>

#include "base/debug_print.h"

CDebugFilter g_debugFilter;

namespace {

struct FilterEntry {
    int level;
    unsigned field1, field2, field3, field4;
};

// From the top: bit 31 is ignored, then come 2 bits of level and fields of 3, 10, 6 and 10 bits.
// The default word 0xBFFFFFFF gives level 1 and all ones in the four fields.
FilterEntry Parse(std::uint32_t word) {
    return FilterEntry{static_cast<int>((word >> 29) & 0x3), (word >> 26) & 0x7,
                       (word >> 16) & 0x3FF, (word >> 10) & 0x3F, word & 0x3FF};
}

// The wildcard works on the entry's side only; an id field holding the same value gets no special
// treatment.
bool FieldMatches(unsigned entryValue, unsigned wildcard, unsigned idValue) {
    return entryValue == wildcard || entryValue == idValue;
}

void LogFiltered(CDebugFilter* filter, int level, std::uint32_t id, const char* format,
                 va_list args) {
    if (filter != nullptr && filter->Matches(level, id)) {
        DebugPrintV(format, args);
    }
}

}  // namespace

CDebugFilter::CDebugFilter() {
    for (auto& word : m_words) {
        word.store(0, std::memory_order_relaxed);
    }
    m_words[0].store(kDefaultWord, std::memory_order_relaxed);
    m_count.store(1, std::memory_order_release);
}

void CDebugFilter::SetFilters(std::int16_t count, const std::uint32_t* words) {
    // A count of 300 keeps the first 256 words, and -1 keeps none and never reads words.
    const int kept = std::clamp<int>(count, 0, kMaxFilters);
    for (int i = 0; i < kept; ++i) {
        m_words[i].store(words[i], std::memory_order_relaxed);
    }
    m_count.store(kept, std::memory_order_release);
}

bool CDebugFilter::Matches(int level, std::uint32_t id) const {
    const FilterEntry wanted = Parse(id);
    const int count = m_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const FilterEntry entry = Parse(m_words[i].load(std::memory_order_relaxed));
        // An entry passes its own level and the lower numbers: level 1 lets 0 and 1 through but
        // not 2. The level compared is the argument; the level bits inside id play no part.
        if (entry.level >= level && FieldMatches(entry.field1, 7, wanted.field1) &&
            FieldMatches(entry.field2, 1023, wanted.field2) &&
            FieldMatches(entry.field3, 63, wanted.field3) &&
            FieldMatches(entry.field4, 1023, wanted.field4)) {
            return true;
        }
    }
    return false;
}

// Each variadic function has to start and end its own va_list, so only the part between is shared.
#define NUBRIX_DEFINE_FILTERED_LOG(function, level)                                  \
    void function(CDebugFilter* filter, std::uint32_t id, const char* format, ...) { \
        va_list args;                                                                \
        va_start(args, format);                                                      \
        LogFiltered(filter, level, id, format, args);                                \
        va_end(args);                                                                \
    }

NUBRIX_DEFINE_FILTERED_LOG(LogError, kDebugLevelError)
NUBRIX_DEFINE_FILTERED_LOG(LogInfo, kDebugLevelInfo)
NUBRIX_DEFINE_FILTERED_LOG(LogDetail, kDebugLevelDetail)
