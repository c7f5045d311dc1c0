/*
 * Runs tables of steps against a CRingBuffer on a single thread and compares it with a simple
 * model. The model is a deque of the bytes the ring should hold: accepted writes append to it and
 * reads must take the same bytes from its front. Fill level, starved state and traced text are
 * checked after each step, and each step starts from the state the previous one left, so the order
 * within a case matters. Separate tests cover a failed allocation and the cutting of the name.
 */
#include "base/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/debug_output_capture.h"

namespace {

using nubrix::test::DebugOutputCapture;

enum class Op {
    kWrite,       // arg bytes
    kRead,        // ask for arg bytes, expect result
    kIsReadable,  // expect result (1 or 0)
    kMarkEnd,
    kClearStarved,
    kDisableInput,
    kEnableInput,
    kSetMinReadLevel,  // arg bytes
    kSetCapacity,      // arg bytes
};

// The result matters only for kRead and kIsReadable; other steps leave it 0. For kWrite the count
// is more than a check: the test also uses it to decide whether the block belongs in the model.
struct Step {
    Op op;
    int arg;
    int result;
    int count;          // fill level after the step
    // After MarkEnd the ring still hands out what it holds and starves on the read that finds
    // nothing: with 30 bytes stored, reads of 20 give 20, then 10, then 0. It then accepts writes,
    // but reads give 0 until ClearStarved.
    bool starved;       // IsStarved after the step
    const char* trace;  // the one line the step traces, or null for none
};

struct RingCase {
    const char* name;
    // One byte always stays unused, so a ring of 100 holds at most 99.
    int size;
    std::vector<Step> steps;
};

// These texts begin with the name, trailing blank included, that FollowsSteps gives the ring, and
// must change along with it.
constexpr const char* kFull = "Receive Ring Buffer full ... cannot add new packet!";
constexpr const char* kNoLongerFull = "Receive Ring Buffer no longer full ...";
constexpr const char* kDisabled = "Receive : Input disabled ...  Discarding data.";

// Every written byte is distinct from its neighbours, so a read out of order shows.
BYTE PatternByte(std::uint64_t position) {
    // The product wraps at 64 bits and its top byte is kept: positions 0, 1 and 2 give 0, 158 and
    // 60.
    return static_cast<BYTE>((position * 0x9E3779B97F4A7C15ull) >> 56);
}

// A write is stored whole or not at all. In the first case 60 + 40 would reach 100, so the 40
// bytes are refused and the full message appears once; after a read of 10, 50 + 40 = 90 fits and
// the end of the episode is traced. In the last case the write position is 80 when the capacity
// becomes 50, which gives the -30 in the text.
const RingCase kCases[] = {
    {"FullRingDropsWholeWritesAndReportsOncePerEpisode",
     100,
     {
         {Op::kWrite, 60, 0, 60, false, nullptr},
         {Op::kWrite, 40, 0, 60, false, kFull},
         {Op::kWrite, 40, 0, 60, false, nullptr},
         {Op::kRead, 10, 10, 50, false, nullptr},
         {Op::kWrite, 40, 0, 90, false, kNoLongerFull},
         {Op::kRead, 90, 90, 0, false, nullptr},
     }},
    {"LastFreeByteStaysFree",
     100,
     {
         {Op::kWrite, 60, 0, 60, false, nullptr},
         {Op::kWrite, 39, 0, 99, false, nullptr},
         {Op::kWrite, 0, 0, 99, false, nullptr},
         {Op::kWrite, 1, 0, 99, false, kFull},
         {Op::kRead, 99, 99, 0, false, nullptr},
     }},
    {"WrappedWriteAndReadsKeepOrder",
     100,
     {
         {Op::kWrite, 70, 0, 70, false, nullptr},
         {Op::kRead, 70, 70, 0, false, nullptr},
         {Op::kWrite, 50, 0, 50, false, nullptr},  // 30 at the end, 20 at the start
         {Op::kRead, 25, 25, 25, false, nullptr},
         {Op::kRead, 25, 25, 0, false, nullptr},
         {Op::kWrite, 80, 0, 80, false, nullptr},  // 50 at the end, 30 at the start
         {Op::kRead, 80, 80, 0, false, nullptr},
     }},
    {"WriteEndingAtTheEndWrapsThePosition",
     100,
     {
         {Op::kWrite, 70, 0, 70, false, nullptr},
         {Op::kRead, 70, 70, 0, false, nullptr},
         {Op::kWrite, 30, 0, 30, false, nullptr},
         {Op::kWrite, 10, 0, 40, false, nullptr},
         {Op::kRead, 40, 40, 0, false, nullptr},
     }},
    {"ReadTakesWhatThereIs",
     100,
     {
         {Op::kWrite, 30, 0, 30, false, nullptr},
         {Op::kRead, 100, 30, 0, false, nullptr},
         {Op::kRead, 10, 0, 0, false, nullptr},
     }},
    {"MarkEndDrainsThenStarvesUntilCleared",
     100,
     {
         {Op::kWrite, 30, 0, 30, false, nullptr},
         {Op::kMarkEnd, 0, 0, 30, false, nullptr},
         {Op::kRead, 20, 20, 10, false, nullptr},
         {Op::kRead, 20, 10, 0, false, nullptr},
         {Op::kRead, 20, 0, 0, true, nullptr},
         {Op::kWrite, 10, 0, 10, true, nullptr},
         {Op::kRead, 10, 0, 10, true, nullptr},
         {Op::kClearStarved, 0, 0, 10, false, nullptr},
         {Op::kRead, 10, 10, 0, false, nullptr},
     }},
    {"MarkEndStarvesEmptyRingAndLeavesStarvedRingAlone",
     100,
     {
         {Op::kMarkEnd, 0, 0, 0, true, nullptr},
         {Op::kWrite, 30, 0, 30, true, nullptr},
         {Op::kMarkEnd, 0, 0, 30, true, nullptr},
         // Had the second MarkEnd started draining, this would drop the 30 bytes.
         {Op::kSetMinReadLevel, 640, 0, 30, true, nullptr},
         {Op::kIsReadable, 0, 0, 30, true, nullptr},
         {Op::kClearStarved, 0, 0, 30, false, nullptr},
         {Op::kRead, 30, 30, 0, false, nullptr},
     }},
    {"DrainingRingBelowMinimumLevelIsDropped",
     1000,
     {
         {Op::kSetMinReadLevel, 640, 0, 0, false, nullptr},
         {Op::kWrite, 600, 0, 600, false, nullptr},
         {Op::kIsReadable, 0, 0, 600, false, nullptr},
         {Op::kWrite, 40, 0, 640, false, nullptr},
         {Op::kIsReadable, 0, 1, 640, false, nullptr},
         {Op::kRead, 40, 40, 600, false, nullptr},
         {Op::kMarkEnd, 0, 0, 600, false, nullptr},
         {Op::kIsReadable, 0, 0, 0, true, nullptr},
     }},
    {"DisabledInputDropsContentsAndEveryWrite",
     100,
     {
         {Op::kWrite, 30, 0, 30, false, nullptr},
         {Op::kDisableInput, 0, 0, 0, false, nullptr},
         {Op::kWrite, 10, 0, 0, false, kDisabled},
         {Op::kWrite, 10, 0, 0, false, kDisabled},
         {Op::kEnableInput, 0, 0, 0, false, nullptr},
         {Op::kWrite, 10, 0, 10, false, nullptr},
         {Op::kRead, 10, 10, 0, false, nullptr},
     }},
    // Each side keeps the other's offset from an earlier call: a drop, a wrap or a reader
    // that caught up must not let a stale one hand out or overwrite the wrong bytes.
    {"DropSkipsBytesTheReaderAlreadyKnewOf",
     100,
     {
         {Op::kWrite, 60, 0, 60, false, nullptr},
         {Op::kRead, 10, 10, 50, false, nullptr},
         {Op::kDisableInput, 0, 0, 0, false, nullptr},
         {Op::kEnableInput, 0, 0, 0, false, nullptr},
         {Op::kWrite, 20, 0, 20, false, nullptr},
         {Op::kRead, 30, 20, 0, false, nullptr},
         {Op::kWrite, 30, 0, 30, false, nullptr},  // 20 at the end, 10 at the start
         {Op::kRead, 5, 5, 25, false, nullptr},
         {Op::kRead, 25, 25, 0, false, nullptr},
         {Op::kRead, 10, 0, 0, false, nullptr},
     }},
    {"WriterLooksAgainBeforeCallingTheRingFull",
     100,
     {
         {Op::kWrite, 90, 0, 90, false, nullptr},
         {Op::kRead, 40, 40, 50, false, nullptr},
         {Op::kRead, 50, 50, 0, false, nullptr},
         {Op::kWrite, 9, 0, 9, false, nullptr},
         {Op::kWrite, 90, 0, 99, false, nullptr},  // 1 at the end, 89 at the start
         {Op::kRead, 99, 99, 0, false, nullptr},
         {Op::kWrite, 99, 0, 99, false, nullptr},
         {Op::kRead, 99, 99, 0, false, nullptr},
     }},
    {"ReaderThatCaughtUpFindsNothingUntilTheNextWrite",
     100,
     {
         {Op::kWrite, 30, 0, 30, false, nullptr},
         {Op::kRead, 10, 10, 20, false, nullptr},
         {Op::kRead, 20, 20, 0, false, nullptr},
         {Op::kRead, 10, 0, 0, false, nullptr},
         {Op::kWrite, 5, 0, 5, false, nullptr},
         {Op::kRead, 10, 5, 0, false, nullptr},
         {Op::kRead, 10, 0, 0, false, nullptr},
     }},
    {"ActiveCapacityBoundsFillAndWrap",
     1000,
     {
         {Op::kSetCapacity, 100, 0, 0, false, nullptr},
         {Op::kWrite, 99, 0, 99, false, nullptr},
         {Op::kWrite, 1, 0, 99, false, kFull},
         {Op::kRead, 50, 50, 49, false, nullptr},
         {Op::kWrite, 40, 0, 89, false, kNoLongerFull},  // 1 at the end, 39 at the start
         {Op::kRead, 89, 89, 0, false, nullptr},
     }},
    {"CapacityCutBelowWritePositionStoresNothing",
     100,
     {
         {Op::kWrite, 80, 0, 80, false, nullptr},
         {Op::kRead, 80, 80, 0, false, nullptr},
         {Op::kSetCapacity, 50, 0, 0, false, nullptr},
         {Op::kWrite, 10, 0, 0, false,
          "Receive : ERROR: Calculated size to copy is negative (-30 <= 0)!!!"},
     }},
};

class RingBufferCaseTest : public testing::TestWithParam<RingCase> {};

// Matches only the end, so other text may stand before the line. The size test must come first:
// with a shorter text the unsigned subtraction would wrap and compare would throw out_of_range.
bool EndsWithLine(const std::string& text, const std::string& line) {
    const std::string expected = line + "\n";
    return text.size() >= expected.size() &&
           text.compare(text.size() - expected.size(), expected.size(), expected) == 0;
}

TEST_P(RingBufferCaseTest, FollowsSteps) {
    const RingCase& ringCase = GetParam();
    DebugOutputCapture capture;
    CRingBuffer ring(ringCase.size, "Receive ");
    std::deque<BYTE> stored;  // what the ring should hold, oldest first
    // Advances for refused writes too, so refused bytes have their own place in the pattern and
    // would show if they came out later.
    std::uint64_t nextByte = 0;

    for (std::size_t i = 0; i < ringCase.steps.size(); ++i) {
        const Step& step = ringCase.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        capture.Clear();
        switch (step.op) {
            case Op::kWrite: {
                std::vector<BYTE> block(step.arg);
                for (BYTE& b : block) {
                    b = PatternByte(nextByte++);
                }
                const int before = ring.GetCount();
                // Write is expected to return true for refused and discarded blocks as well, so
                // the result can't tell whether the block was stored.
                EXPECT_TRUE(ring.Write(block.data(), step.arg));
                // The block joins the model only if the table expects the level to rise by its
                // full length: 40 bytes onto 60 with an expected count of 60 are left out. The
                // GetCount check after the switch shows whether the ring agrees.
                if (step.count == before + step.arg) {
                    stored.insert(stored.end(), block.begin(), block.end());
                }
                break;
            }
            case Op::kRead: {
                std::vector<BYTE> out(step.arg + 1);
                int length = step.arg;
                ring.Read(out.data(), &length);
                // This check and the next are fatal because the loop takes length bytes from
                // stored, and front() on an empty deque is undefined.
                ASSERT_EQ(length, step.result);
                ASSERT_LE(static_cast<std::size_t>(length), stored.size());
                for (int k = 0; k < length; ++k) {
                    ASSERT_EQ(out[k], stored.front()) << "byte " << k;
                    stored.pop_front();
                }
                break;
            }
            case Op::kIsReadable:
                // The call can change the ring: when it is draining with 600 bytes and a minimum
                // level of 640, IsReadable drops them and starves it, which the checks after the
                // switch then see.
                EXPECT_EQ(ring.IsReadable() ? 1 : 0, step.result);
                break;
            case Op::kMarkEnd:
                ring.MarkEnd();
                break;
            case Op::kClearStarved:
                ring.ClearStarved();
                break;
            case Op::kDisableInput:
                ring.DisableInput();
                break;
            case Op::kEnableInput:
                ring.EnableInput();
                break;
            case Op::kSetMinReadLevel:
                ring.SetMinReadLevel(step.arg);
                break;
            case Op::kSetCapacity:
                ring.SetCapacity(step.arg);
                break;
        }
        // DisableInput and IsReadable can drop bytes without handing them out. Without this, the
        // next read would be compared with bytes that are gone.
        if (step.count == 0) {
            stored.clear();  // read out or dropped
        }
        EXPECT_EQ(ring.GetCount(), step.count);
        EXPECT_EQ(ring.IsStarved(), step.starved);
        const auto texts = capture.Texts();
        if (step.trace == nullptr) {
            // GoogleTest evaluates the streamed message only on failure, so front() is not called
            // on an empty list.
            EXPECT_TRUE(texts.empty()) << texts.front();
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_TRUE(EndsWithLine(texts[0], step.trace)) << texts[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, RingBufferCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RingCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique within the suite.
                             return std::string(info.param.name);
                         });

TEST(RingBufferTest, FailedAllocationLeavesEmptyRingThatStoresNothing) {
    DebugOutputCapture capture;
    // The negative size makes the allocation fail. The constructor reports this in one line, and
    // the object can still be called: writes store nothing and reads deliver nothing.
    CRingBuffer ring(-1, "Transmit ");
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_TRUE(EndsWithLine(capture.Texts()[0],
                             "Transmit : ERROR: Unable to allocate memory for ring buffer!"));
    const BYTE data[4] = {1, 2, 3, 4};
    ring.Write(data, sizeof(data));
    EXPECT_EQ(ring.GetCount(), 0);
    BYTE out[4];
    // Starts at 4, so the 0 expected below has to come from Read.
    int length = sizeof(out);
    ring.Read(out, &length);
    EXPECT_EQ(length, 0);
}

TEST(RingBufferTest, NameIsCutTo59Characters) {
    CRingBuffer ring(16, "Receive");
    EXPECT_STREQ(ring.GetName(), "Receive");

    ring.SetName(std::string(70, 'x').c_str());
    EXPECT_EQ(std::string(ring.GetName()), std::string(59, 'x'));

    std::string wide;  // "é" is one UTF-16 unit in two UTF-8 bytes
    for (int i = 0; i < 70; ++i) {
        wide += "\xC3\xA9";
    }
    ring.SetName(wide.c_str());
    // The limit counts UTF-16 units, not bytes: 59 of the 70 characters remain, which is 118
    // bytes. A cut at 59 bytes would split the thirtieth character.
    EXPECT_EQ(std::string(ring.GetName()), wide.substr(0, 59 * 2));
}

}  // namespace
