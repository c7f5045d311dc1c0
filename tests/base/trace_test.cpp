/*
 * Checks the text DebugPrint puts out: which prefix stands before a line, where the line is cut
 * and whether it ends in a line end. The tests set a global prefix or bind one to a thread, print,
 * and then read the captured texts in order. The global prefix and the log callback outlive a
 * test, so the fixture resets both afterwards. The cuts run through one parameterized test that
 * builds its text by repeating a character.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "base/debug_prefix.h"
#include "base/debug_print.h"
#include "platform/win32/text.h"
#include "tests/support/debug_output_capture.h"

namespace {

class TraceTest : public ::testing::Test {
protected:
    // Without this reset a prefix or callback would leak into the next test, and the one expecting
    // no prefix would depend on the order of the run.
    void TearDown() override {
        SetDebugPrefix("");
        SetDebugLogCallback(nullptr);
    }
    nubrix::test::DebugOutputCapture m_output;
};

// Kept at namespace scope because the callback is a plain function pointer and can carry no
// fixture. It outlives a test, so its user clears it first.
std::vector<std::string> g_callbackLines;
int RecordLine(const char* line) {
    g_callbackLines.emplace_back(line);
    return 0;
}

TEST_F(TraceTest, LineGetsLineEndAndNoPrefixBeforeAnyIsSet) {
    DebugPrint("Value %d of %s", 7, "x");
    ASSERT_EQ(m_output.Texts().size(), 1u);
    EXPECT_EQ(m_output.Texts()[0], "Value 7 of x\n");
}

TEST_F(TraceTest, PrefixStandsBeforeLinesOfEveryThreadUntilReplaced) {
    SetDebugPrefix("{ops1}: ");
    std::thread other([] { DebugPrint("from another thread"); });
    // Joining before the next print fixes the order of the captured texts.
    other.join();
    DebugPrint("from this thread");
    SetDebugPrefix("{ops2}: ");
    DebugPrint("later");
    const auto texts = m_output.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "{ops1}: from another thread\n");
    EXPECT_EQ(texts[1], "{ops1}: from this thread\n");
    EXPECT_EQ(texts[2], "{ops2}: later\n");
}

// The threads of an interface carry its tag, whatever the global prefix says; the
// other threads carry the global one.
TEST_F(TraceTest, ThreadOfAnInterfaceCarriesItsOwnPrefix) {
    SetDebugPrefix("{alice}: ");
    nubrix::trace::CDebugPrefix bob;
    std::thread bobs([&] {
        // The scope holds a pointer to bob, so the Set made after the binding still reaches this
        // thread's next line.
        const nubrix::trace::CThreadDebugPrefix scope(&bob);
        DebugPrint("before bob's set-up");
        bob.Set("{bob}: ");
        DebugPrint("bob's line");
    });
    bobs.join();
    DebugPrint("another thread's line");
    const auto texts = m_output.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "before bob's set-up\n");
    EXPECT_EQ(texts[1], "{bob}: bob's line\n");
    EXPECT_EQ(texts[2], "{alice}: another thread's line\n");
}

// A line that begins with an interface's tag carries no other prefix; "{-}" marks the
// update exchange and names no interface.
TEST_F(TraceTest, LineThatNamesItsInterfaceGetsNoOtherPrefix) {
    SetDebugPrefix("{alice}: ");
    DebugPrint("{%s}: Created Audio Socket (Source port: %d)", "bob", 5000);
    DebugPrint("{-}: Received APPLICATION_ID (Identifier: %d, Version: %d)", 1, 2);
    // Braces alone make no tag: these are empty and no colon follows, so the global prefix is
    // still added.
    DebugPrint("{} is no tag");
    const auto texts = m_output.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "{bob}: Created Audio Socket (Source port: 5000)\n");
    EXPECT_EQ(texts[1], "{alice}: {-}: Received APPLICATION_ID (Identifier: 1, Version: 2)\n");
    EXPECT_EQ(texts[2], "{alice}: {} is no tag\n");
}

TEST_F(TraceTest, PrefixIsCutToFiftyCharacters) {
    // Only the prefix is shortened, from 60 to 50 characters; the text after it stays whole.
    SetDebugPrefix(std::string(60, 'p').c_str());
    DebugPrint("x");
    EXPECT_EQ(m_output.Texts().at(0), std::string(50, 'p') + "x\n");
}

TEST_F(TraceTest, CallbackGetsTheFinishedLineWithoutLineEnd) {
    g_callbackLines.clear();
    SetDebugPrefix("{a}: ");
    SetDebugLogCallback(&RecordLine);
    DebugPrint("hello");
    ASSERT_EQ(g_callbackLines.size(), 1u);
    EXPECT_EQ(g_callbackLines[0], "{a}: hello");
}

struct CutCase {
    const char* name;
    std::string unit;  // one character, repeated
    // Counts repeats of unit, not UTF-16 units: 700 surrogate pairs make 1400 units.
    size_t textUnits;
    size_t prefixUnits;
    // UTF-16 units of prefix and text together, without the line end.
    size_t expectedUnits;
    bool expectLineEnd;
};

class TraceCutTest : public TraceTest, public ::testing::WithParamInterface<CutCase> {};

// The line end needs a unit of its own: 998 units leave room for it, 999 do not. With a prefix of
// 20 and a text of 990, 979 units of the text remain.
TEST_P(TraceCutTest, LineIsCutAfter999Characters) {
    const CutCase& c = GetParam();
    std::string text;
    for (size_t i = 0; i < c.textUnits; ++i) {
        text += c.unit;
    }
    SetDebugPrefix(std::string(c.prefixUnits, '+').c_str());
    DebugPrint("%s", text.c_str());
    std::string out = m_output.Texts().at(0);
    const bool hasLineEnd = !out.empty() && out.back() == '\n';
    EXPECT_EQ(hasLineEnd, c.expectLineEnd);
    if (hasLineEnd) {
        out.pop_back();
    }
    // The captured text is UTF-8, so its size would count bytes: 999 two-byte characters are 1998
    // bytes but 999 units.
    EXPECT_EQ(nubrix::text::Utf16Length(out), c.expectedUnits);
    // Half a character would turn into U+FFFD in the conversion, so finding none shows that the
    // cut fell between characters.
    EXPECT_EQ(nubrix::text::ToUtf16(out).find(u'\uFFFD'), std::u16string::npos)
        << "a character was cut in two";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, TraceCutTest,
    ::testing::Values(CutCase{"short", "a", 10, 0, 10, true},
                      CutCase{"just_fits", "a", 998, 0, 998, true},
                      CutCase{"exactly_999", "a", 999, 0, 999, false},
                      CutCase{"text_1200", "a", 1200, 0, 999, false},
                      CutCase{"prefix_and_text", "a", 990, 20, 999, false},
                      CutCase{"two_byte_chars", "\xC3\xA9", 1200, 0, 999, false},
                      CutCase{"three_byte_chars", "\xE2\x82\xAC", 1200, 5, 999, false},
                      // A character outside the BMP takes two units; 499 of them fill 998.
                      CutCase{"surrogate_pairs", "\xF0\x9F\x8E\xB5", 700, 0, 998, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
