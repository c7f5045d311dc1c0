/*
 * Drives the update dialog's logic by hand, with a scripted source in place of the connection and
 * a recording view in place of the window. A test sets the source's fields, calls OnInitDialog,
 * then OnTimer or OnCancel as the toolkit would, and reads what reached the two fakes.
 * OnInitDialog settles whether to download; the ticks then turn the source's state into labels,
 * progress steps and one final result. The refusal flag g_updateDeclined is global and outlives a
 * dialog, so tests must put it back.
 */
#include "ui/dialogs/update_dialog_logic.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/window/dialog_template.h"

namespace {

// The update part as the connection thread leaves it between two ticks.
class CScriptedSource : public IUpdateSource {
public:
    bool IsConnected() const override { return connected; }
    bool IsUpdateOptional() const override { return optional; }
    // Kept as a list, so a decision sent twice, or not at all, shows up as well as a wrong one.
    void SetDownloadDecision(bool download) override { decisions.push_back(download); }
    DWORD GetTotalBlocks() const override { return totalBlocks; }
    DWORD GetBlocksReceived() const override { return blocksReceived; }
    // Writes through both pointers unchecked, so the caller must pass two valid ones.
    void GetCurrentFile(std::string* name, DWORD* size) const override {
        *name = fileName;
        *size = fileSize;
    }
    bool IsDownloadFinished() const override { return finished; }
    bool IsDownloadSucceeded() const override { return succeeded; }
    std::string GetFailureText() const override { return failure; }
    void Cancel() override { ++cancels; }

    bool connected = true;
    // False makes the update mandatory, so a test that leaves it alone goes straight to the
    // download without a question.
    bool optional = false;
    DWORD totalBlocks = 0;
    DWORD blocksReceived = 0;
    std::string fileName;
    DWORD fileSize = 0;
    bool finished = false;
    bool succeeded = false;
    std::string failure;
    std::vector<bool> decisions;
    int cancels = 0;
};

class CRecordingView : public IUpdateView {
public:
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        // Caption and text are joined so that one comparison covers both; kQuestion is written in
        // this joined form.
        questions.push_back(caption + ": " + text);
        return answer;
    }
    void ShowWarning(const std::string& text, const std::string& caption) override {
        warnings.push_back(caption + ": " + text);
        // The toolkit's message box runs the dialog's timer meanwhile.
        if (whileWarning) {
            whileWarning();
        }
    }
    void SetFileLabel(const std::string& text) override { labels.push_back(text); }
    void SetProgressRange(WORD total, int step) override {
        range = total;
        // The parameter hides the field of the same name, hence this->.
        this->step = step;
    }
    void StepProgress() override { ++steps; }
    void FillProgress() override { filled = true; }
    void StartProgressTimer() override { ++timerStarts; }
    void EndDialog(int result) override { results.push_back(result); }

    bool answer = true;
    std::vector<std::string> questions;
    std::vector<std::string> warnings;
    std::function<void()> whileWarning;
    std::vector<std::string> labels;
    // Empty until SetProgressRange is called, which tells a bar never set up from one with a range
    // of 0.
    std::optional<WORD> range;
    int step = 0;
    int steps = 0;
    bool filled = false;
    int timerStarts = 0;
    std::vector<int> results;
};

// The flag belongs to the whole process, and googletest runs the tests of a program in one process
// by default. Clearing it on both sides keeps a refusal in one test from silencing the question in
// another.
class UpdateDialogLogicTest : public ::testing::Test {
protected:
    void SetUp() override { g_updateDeclined = false; }
    void TearDown() override { g_updateDeclined = false; }
};

constexpr char kQuestion[] = "Nubrix: An updated version is available. Do you wish to download it?";

TEST_F(UpdateDialogLogicTest, DecidesWhetherToAskAndToDownload) {
    // Where no question is expected, answer is set against the expected outcome: No for the
    // mandatory rows, Yes for the one refused earlier. A logic that asked and obeyed would
    // therefore fail there.
    const struct {
        const char* what;
        bool optional;
        bool declinedBefore;
        bool answer;
        bool asked;
        bool download;
        bool declinedAfter;
    } cases[] = {
        {"mandatory: downloads without asking", false, false, false, false, true, false},
        {"mandatory after a refusal still downloads", false, true, false, false, true, true},
        {"optional, Yes", true, false, true, true, true, false},
        {"optional, No: declined for the run", true, false, false, true, false, true},
        {"optional after a refusal: declined silently", true, true, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_updateDeclined = c.declinedBefore;
        CScriptedSource source;
        source.optional = c.optional;
        source.totalBlocks = 7;
        CRecordingView view;
        view.answer = c.answer;
        CUpdateDialogLogic logic(&source, view);
        logic.OnInitDialog();
        EXPECT_EQ(view.questions,
                  c.asked ? std::vector<std::string>{kQuestion} : std::vector<std::string>{});
        // The braces make a list of one element, so exactly one decision must have been sent,
        // whether yes or no.
        EXPECT_EQ(source.decisions, std::vector<bool>{c.download});
        EXPECT_EQ(g_updateDeclined, c.declinedAfter);
        if (c.download) {
            EXPECT_EQ(view.range, WORD{7});
            EXPECT_EQ(view.step, 1);
            EXPECT_EQ(view.timerStarts, 1);
            // An accepted download leaves the dialog open; from here on the timer's ticks bring it
            // to its end.
            EXPECT_TRUE(view.results.empty());
        } else {
            EXPECT_FALSE(view.range.has_value());
            EXPECT_EQ(view.timerStarts, 0);
            EXPECT_EQ(view.results, std::vector<int>{IDCANCEL});
        }
        // A refusal reaches the source as a decision of false, not as a Cancel.
        EXPECT_EQ(source.cancels, 0);
    }
}

TEST_F(UpdateDialogLogicTest, WithoutAConnectionEndsAtOnce) {
    CRecordingView view;
    // A null source stands for no connection; the logic must end the dialog before it touches the
    // source.
    CUpdateDialogLogic logic(nullptr, view);
    logic.OnInitDialog();
    EXPECT_EQ(view.results, std::vector<int>{IDCANCEL});
    EXPECT_TRUE(view.questions.empty());
}

// More blocks than the bar holds end at its end instead of wrapping.
TEST_F(UpdateDialogLogicTest, ProgressRangeStopsAtSixteenBits) {
    CScriptedSource source;
    // 70000 does not fit a WORD; cut to sixteen bits it would become 4464, a bar that fills far
    // too early.
    source.totalBlocks = 70000;
    CRecordingView view;
    CUpdateDialogLogic logic(&source, view);
    logic.OnInitDialog();
    EXPECT_EQ(view.range, WORD{65535});
}

// The size is divided by 1024 and rounded down, so 2047 bytes are 1 kB and 1023 are 0 kB. The
// limit of 79 characters applies to the whole label: a name of 100 letters uses it up and the size
// is lost.
TEST(UpdateFileLabelTest, SizesInWholeKilobytesAndCut) {
    EXPECT_EQ(FormatFileLabel("setup.sh", 2047), "setup.sh (1 kB)");
    EXPECT_EQ(FormatFileLabel("setup.sh", 1023), "setup.sh (0 kB)");
    EXPECT_EQ(FormatFileLabel("setup.sh", 2048), "setup.sh (2 kB)");
    EXPECT_EQ(FormatFileLabel("big.bin", 0xFFFFFFFFu), "big.bin (4194303 kB)");
    const std::string label = FormatFileLabel(std::string(100, 'a'), 5000);
    EXPECT_EQ(label, std::string(79, 'a'));
    // Cut by characters, never inside one: "é" is two bytes, one character.
    std::string accented;
    for (int i = 0; i < 80; ++i) {
        accented += "\xC3\xA9";
    }
    EXPECT_EQ(FormatFileLabel(accented, 0).size(), 79u * 2);
}

// The download tick by tick: what the update part has done by each tick, and what the
// dialog shows or does.
struct Tick {
    const char* what;
    DWORD blocksReceived;
    const char* fileName;
    DWORD fileSize;
    bool connected;
    bool finished;
    bool succeeded;
    int stepsAfter;
    std::vector<std::string> newLabels;
    std::vector<int> results;
};

// A tick steps the bar once for each block that is new since the last one, so going from 0 to 3
// blocks gives three steps, and a label is set only when the file changes. The end is looked at
// first: when the connection is lost, the second block is no longer stepped. A finished,
// successful download ends with IDOK even though the connection is already closed.
TEST_F(UpdateDialogLogicTest, DownloadTicks) {
    const struct {
        const char* what;
        std::vector<Tick> ticks;
        int cancels;
        bool filled;
    } cases[] = {
        {"succeeds",
         {{"nothing yet", 0, "", 0, true, false, false, 0, {}, {}},
          {"first file", 0, "data.bin", 40000, true, false, false, 0, {"data.bin (39 kB)"}, {}},
          {"three blocks at once", 3, "data.bin", 40000, true, false, false, 3, {}, {}},
          {"next file, same size as none shown",
           4,
           "setup.sh",
           2047,
           true,
           false,
           false,
           4,
           {"setup.sh (1 kB)"},
           {}},
          // The update part closes the connection itself once the installer runs.
          {"finished, already closed", 4, "setup.sh", 2047, false, true, true, 4, {}, {IDOK}},
          {"a late tick does nothing", 9, "x", 1, false, true, true, 4, {}, {}}},
         0,
         true},
        {"connection lost",
         {{"one block", 1, "data.bin", 40000, true, false, false, 1, {"data.bin (39 kB)"}, {}},
          {"lost", 2, "data.bin", 40000, false, false, false, 1, {}, {IDCANCEL}}},
         1,
         false},
        {"download failed",
         {{"failed", 0, "", 0, false, true, false, 0, {}, {IDCANCEL}}},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedSource source;
        // The successful case ends after 4 of the 5 blocks, so a full bar there comes from
        // FillProgress and not from the steps.
        source.totalBlocks = 5;
        CRecordingView view;
        CUpdateDialogLogic logic(&source, view);
        // The refusal flag is not cleared between the cases. That does no harm here, since the
        // source stays mandatory and a mandatory update downloads even after a refusal.
        logic.OnInitDialog();
        for (const Tick& tick : c.ticks) {
            SCOPED_TRACE(tick.what);
            source.blocksReceived = tick.blocksReceived;
            source.fileName = tick.fileName;
            source.fileSize = tick.fileSize;
            source.connected = tick.connected;
            source.finished = tick.finished;
            source.succeeded = tick.succeeded;
            // Labels and results are cleared before each tick so that they show this tick alone;
            // steps is left to add up.
            view.labels.clear();
            view.results.clear();
            logic.OnTimer();
            EXPECT_EQ(view.steps, tick.stepsAfter);
            EXPECT_EQ(view.labels, tick.newLabels);
            EXPECT_EQ(view.results, tick.results);
        }
        EXPECT_TRUE(logic.HasEnded());
        EXPECT_EQ(source.cancels, c.cancels);
        EXPECT_EQ(view.filled, c.filled);
    }
}

TEST_F(UpdateDialogLogicTest, OperatorsCancelTellsTheUpdatePartOnce) {
    CScriptedSource source;
    source.totalBlocks = 5;
    CRecordingView view;
    CUpdateDialogLogic logic(&source, view);
    logic.OnInitDialog();
    logic.OnCancel();
    logic.OnCancel();  // the close box after the button
    // The source still looks like a running download, so only the logic's own memory of having
    // ended keeps this tick quiet.
    logic.OnTimer();
    EXPECT_EQ(source.cancels, 1);
    EXPECT_EQ(view.results, std::vector<int>{IDCANCEL});
}

// A download that ended without a started installer says why, once, ends the dialog and
// is not offered again in this run; one without a reason ends it without a word.
TEST_F(UpdateDialogLogicTest, FailedDownloadTellsTheOperatorWhyAndIsNotOfferedAgain) {
    for (const std::string failure : {"no keyring", ""}) {
        SCOPED_TRACE(failure);
        // The pass before leaves the flag set, as its last check demands, and the fixture clears
        // it only around the whole test.
        g_updateDeclined = false;
        CScriptedSource source;
        source.totalBlocks = 5;
        CRecordingView view;
        CUpdateDialogLogic logic(&source, view);
        logic.OnInitDialog();
        // Ticks again from inside the warning. The logic must note the end before it shows the
        // message; otherwise each warning would raise another without end.
        view.whileWarning = [&] { logic.OnTimer(); };
        source.finished = true;
        source.failure = failure;
        logic.OnTimer();
        logic.OnTimer();
        EXPECT_EQ(view.warnings, failure.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Nubrix: " + failure});
        EXPECT_EQ(view.results, std::vector<int>{IDCANCEL});
        EXPECT_EQ(source.cancels, 1);
        EXPECT_FALSE(view.filled);
        EXPECT_TRUE(g_updateDeclined);
    }
}

}  // namespace
