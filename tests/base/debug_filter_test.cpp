/*
 * Checks which trace lines a list of 32-bit filter words lets through, first on a filter object
 * directly and then through the logging calls that use the global filter. A word holds a level and
 * four id fields; a line passes when one entry accepts both its level and its id. Tests that
 * change the global filter or prefix rely on the fixture to restore them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/debug_filter.h"
#include "base/debug_print.h"
#include "tests/support/debug_output_capture.h"

namespace {

constexpr std::uint32_t kConnectionThreadId = 0xDFC00;  // id fields 0, 13, 63, 0

// A filter word from its level and four id fields.
constexpr std::uint32_t Word(unsigned level, unsigned f1, unsigned f2, unsigned f3, unsigned f4) {
    // The fields take 3, 3, 10, 6 and 10 bits from the top down. The arguments are not masked, so
    // a value too wide for its field would spill into the one above.
    return (level << 29) | (f1 << 26) | (f2 << 16) | (f3 << 10) | f4;
}

struct MatchCase {
    const char* name;
    std::vector<std::uint32_t> words;
    int level;
    std::uint32_t id;
    bool passes;
};

class DebugFilterMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DebugFilterMatchTest, Matches) {
    const MatchCase& c = GetParam();
    CDebugFilter filter;
    filter.SetFilters(static_cast<std::int16_t>(c.words.size()), c.words.data());
    EXPECT_EQ(filter.Matches(c.level, c.id), c.passes);
}

// A field with all its bits set accepts any value: 7, 1023, 63 and 1023 are the largest values of
// the four id fields.
const std::uint32_t kAnyLevel2 = Word(2, 7, 1023, 63, 1023);
// Fields 1, 2 and 4 must equal 0, 13 and 0, while 63 leaves field 3 open. Id 0xEFC00 fails because
// its field 2 is 14.
const std::uint32_t kConnectionOnly = Word(3, 0, 13, 63, 0);

// Lower levels are more severe, and an entry passes its own level and those below it. In the
// high-bits case 0xE00DFC00 differs from the connection id just in the top three bits, where a
// filter word keeps its level.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugFilterMatchTest,
    ::testing::Values(
        MatchCase{"default_passes_error", {0xBFFFFFFF}, 0, kConnectionThreadId, true},
        MatchCase{"default_passes_warning", {0xBFFFFFFF}, 1, 0x12345, true},
        MatchCase{"default_stops_info", {0xBFFFFFFF}, 2, kConnectionThreadId, false},
        MatchCase{"level2_passes_info", {kAnyLevel2}, 2, 0x3FFFFFF, true},
        MatchCase{"level2_stops_detail", {kAnyLevel2}, 3, 0x1, false},
        MatchCase{"all_lines", {0x7FFFFFFF}, 3, 0x1, true},
        MatchCase{"connection_only_passes_its_id", {kConnectionOnly}, 3, kConnectionThreadId, true},
        MatchCase{"connection_only_stops_other_field2", {kConnectionOnly}, 0, 0xEFC00, false},
        MatchCase{"connection_only_stops_other_field4", {kConnectionOnly}, 0, 0xDFC01, false},
        MatchCase{"second_entry_matches", {Word(3, 1, 1, 1, 1), kAnyLevel2}, 2, 0xDFC00, true},
        MatchCase{"id_high_bits_ignored", {kConnectionOnly}, 3, 0xE00DFC00, true},
        MatchCase{"no_entries", {}, 0, kConnectionThreadId, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DebugFilterTest, NegativeCountLeavesNoEntryAndLargeCountKeeps256) {
    CDebugFilter filter;
    filter.SetFilters(-3, nullptr);
    EXPECT_EQ(filter.Count(), 0);
    EXPECT_FALSE(filter.Matches(0, 0));

    std::vector<std::uint32_t> words(300, Word(0, 1, 1, 1, 1));
    // This word would accept the line tested below, so a false result shows that entry 299 was not
    // kept.
    words[299] = 0x7FFFFFFF;  // beyond the 256 kept: must not count
    filter.SetFilters(300, words.data());
    EXPECT_EQ(filter.Count(), CDebugFilter::kMaxFilters);
    EXPECT_FALSE(filter.Matches(3, 0xDFC00));
}

class FilteredTraceTest : public ::testing::Test {
protected:
    // The filter and the prefix are global, so both are put back for the tests that follow.
    void TearDown() override {
        const std::uint32_t word = CDebugFilter::kDefaultWord;
        g_debugFilter.SetFilters(1, &word);
        SetDebugPrefix("");
    }
    nubrix::test::DebugOutputCapture m_output;
};

TEST_F(FilteredTraceTest, DefaultFilterPrintsErrorsWithPrefixButNotInfo) {
    SetDebugPrefix("{ops1}: ");
    LogInfo(&g_debugFilter, kConnectionThreadId, "info %d", 1);
    LogDetail(&g_debugFilter, kConnectionThreadId, "detail");
    LogError(&g_debugFilter, kConnectionThreadId, "error %s", "x");
    ASSERT_EQ(m_output.Texts().size(), 1u);
    EXPECT_EQ(m_output.Texts()[0], "{ops1}: error x\n");
}

TEST_F(FilteredTraceTest, EmptyFilterStopsErrorsToo) {
    g_debugFilter.SetFilters(0, nullptr);
    LogError(&g_debugFilter, kConnectionThreadId, "error");
    EXPECT_TRUE(m_output.Texts().empty());
}

}  // namespace
