/*
 * Checks the statistics window's logic without a window. A recording view stands in for the real
 * one and keeps the formatted text under the control id it belongs to, so a test compares what
 * would be on screen. CStatisticsLogic gets running totals, not rates, and works out differences
 * between calls, so the order of updates within a test matters. Reset makes the next update a
 * first sample again.
 */
#include "ui/dialogs/statistics_logic.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Records what each setter would show, by the field the window writes it to.
class CRecordingView : public IStatisticsView {
public:
    // The setters take the bytes of one second, despite the Kbps in their names; FormatKbps makes
    // the kilobits, so 1000 bytes are recorded as " 8.000".
    void SetReceiveKbpsBeforeDecoding(int bytes) override {
        writes[IDC_STATS_RECEIVE_BEFORE_DECODING] = FormatKbps(bytes);
    }
    void SetReceiveKbpsAfterDecoding(int bytes) override {
        writes[IDC_STATS_RECEIVE_AFTER_DECODING] = FormatKbps(bytes);
    }
    void SetReceiveKbpsAfterResampling(int bytes) override {
        writes[IDC_STATS_RECEIVE_AFTER_RESAMPLING] = FormatKbps(bytes);
    }
    void SetSendKbpsBeforeResampling(int bytes) override {
        writes[IDC_STATS_SEND_BEFORE_RESAMPLING] = FormatKbps(bytes);
    }
    void SetSendKbpsAfterResampling(int bytes) override {
        writes[IDC_STATS_SEND_AFTER_RESAMPLING] = FormatKbps(bytes);
    }
    void SetSendKbpsAfterEncoding(int bytes) override {
        writes[IDC_STATS_SEND_AFTER_ENCODING] = FormatKbps(bytes);
    }
    // The loss setters take a ready percentage, so only the rounding to one decimal happens here;
    // the division is the logic's work.
    void SetReceiveLossLastSecond(double percent) override {
        writes[IDC_STATS_RECEIVE_LOSS_SECOND] = FormatLossPercent(percent);
    }
    void SetReceiveLossLastMinute(double percent) override {
        writes[IDC_STATS_RECEIVE_LOSS_MINUTE] = FormatLossPercent(percent);
    }
    void SetReceiveLossSinceLogin(double percent) override {
        writes[IDC_STATS_RECEIVE_LOSS_LOGIN] = FormatLossPercent(percent);
    }
    void SetSendLossLastSecond(double percent) override {
        writes[IDC_STATS_SEND_LOSS_SECOND] = FormatLossPercent(percent);
    }
    void SetSendLossLastMinute(double percent) override {
        writes[IDC_STATS_SEND_LOSS_MINUTE] = FormatLossPercent(percent);
    }
    void SetSendLossSinceLogin(double percent) override {
        writes[IDC_STATS_SEND_LOSS_LOGIN] = FormatLossPercent(percent);
    }
    std::map<int, std::string> writes;  // the writes since the last Take
    // Empties the map while handing it over, so a field missing from the next result was really
    // not written again. Between two calls a later write to a field replaces the earlier one.
    std::map<int, std::string> Take() { return std::exchange(writes, {}); }
};

// The kilobits are bytes * 8 / 1000 with three decimals, padded on the left to six characters: 125
// bytes are 1000 bits, shown as " 1.000". Longer values such as "1280.000" are not cut.
TEST(StatisticsFormatTest, KbpsAndLossTexts) {
    EXPECT_EQ(FormatKbps(8000), "64.000");  // six characters already
    EXPECT_EQ(FormatKbps(0), " 0.000");
    EXPECT_EQ(FormatKbps(125), " 1.000");
    EXPECT_EQ(FormatKbps(160000), "1280.000");
    // Eight times a count past 2^28 wraps as a 32-bit signed number does.
    EXPECT_EQ(FormatKbps(0x10000000), "-2147483.648");
    EXPECT_EQ(FormatLossPercent(2.5), "2.5");
    EXPECT_EQ(FormatLossPercent(0), "0.0");
    EXPECT_EQ(FormatLossPercent(100), "100.0");
    EXPECT_EQ(FormatLossPercent(1.0 / 3 * 100), "33.3");
}

// One second of the client's feed: the three receive and three send byte counters.
struct RateStep {
    const char* what;
    // In the order of the update calls' arguments: receive is before decoding, after decoding,
    // after resampling; send is before resampling, after resampling, after encoding.
    DWORD receive[3];
    DWORD send[3];
    std::map<int, std::string> shown;  // exactly the fields written
};

TEST(StatisticsLogicTest, RatesFromARecordedSeries) {
    // Each row holds totals, and its texts come from the difference to the row above. In the
    // second row 2000 - 1000 = 1000 bytes give " 8.000". In the last, 256 - 3000 = -2744 bytes
    // give "-21.952": the difference is shown as a signed number.
    const std::vector<RateStep> steps = {
        {"first sample writes nothing", {1000, 2000, 4000}, {0, 0, 0}, {}},
        {"deltas of a second",
         {2000, 4000, 12000},
         {0, 500, 900},
         {{IDC_STATS_RECEIVE_BEFORE_DECODING, " 8.000"},
          {IDC_STATS_RECEIVE_AFTER_DECODING, "16.000"},
          {IDC_STATS_RECEIVE_AFTER_RESAMPLING, "64.000"},
          // Counters that were 0 at the last second give 0 whatever they hold now.
          {IDC_STATS_SEND_BEFORE_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_AFTER_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_AFTER_ENCODING, " 0.000"}}},
        {"send counters now count",
         {3000, 6000, 20000},
         {10, 1500, 1900},
         {{IDC_STATS_RECEIVE_BEFORE_DECODING, " 8.000"},
          {IDC_STATS_RECEIVE_AFTER_DECODING, "16.000"},
          {IDC_STATS_RECEIVE_AFTER_RESAMPLING, "64.000"},
          {IDC_STATS_SEND_BEFORE_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_AFTER_RESAMPLING, " 8.000"},
          {IDC_STATS_SEND_AFTER_ENCODING, " 8.000"}}},
        {"a quiet second",
         {3000, 6000, 20000},
         {10, 1500, 1900},
         {{IDC_STATS_RECEIVE_BEFORE_DECODING, " 0.000"},
          {IDC_STATS_RECEIVE_AFTER_DECODING, " 0.000"},
          {IDC_STATS_RECEIVE_AFTER_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_BEFORE_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_AFTER_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_AFTER_ENCODING, " 0.000"}}},
        {"a counter that wrapped past 2^32",
         {0x00000100, 6250, 20000},
         {135, 1500, 1900},
         {{IDC_STATS_RECEIVE_BEFORE_DECODING, "-21.952"},
          {IDC_STATS_RECEIVE_AFTER_DECODING, " 2.000"},
          {IDC_STATS_RECEIVE_AFTER_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_BEFORE_RESAMPLING, " 1.000"},
          {IDC_STATS_SEND_AFTER_RESAMPLING, " 0.000"},
          {IDC_STATS_SEND_AFTER_ENCODING, " 0.000"}}},
    };
    CRecordingView view;
    CStatisticsLogic logic(view);
    logic.Reset();
    for (const RateStep& step : steps) {
        SCOPED_TRACE(step.what);
        logic.UpdateReceiveRates(step.receive[0], step.receive[1], step.receive[2]);
        logic.UpdateSendRates(step.send[0], step.send[1], step.send[2]);
        // Comparing whole maps also fails on a field written without being expected. Take empties
        // the view even when the comparison fails, so one bad step does not spoil the next.
        EXPECT_EQ(view.Take(), step.shown);
    }
}

// A window opened again starts from nothing: its first update shows no rates.
TEST(StatisticsLogicTest, ResetStartsOverWithAFirstSample) {
    CRecordingView view;
    CStatisticsLogic logic(view);
    // No Reset comes first: a newly built logic already treats this as its first sample, so only
    // the second call writes the three send fields.
    logic.UpdateSendRates(100, 100, 100);
    logic.UpdateSendRates(200, 200, 200);
    EXPECT_EQ(view.Take().size(), 3u);
    logic.Reset();
    logic.UpdateSendRates(300, 300, 300);
    EXPECT_TRUE(view.Take().empty());
    // Only the first counter moves: 425 - 300 = 125 bytes, or 1000 bits. Measured against the 200
    // from before the Reset it would be " 1.800".
    logic.UpdateSendRates(425, 300, 300);
    EXPECT_EQ(view.Take()[IDC_STATS_SEND_BEFORE_RESAMPLING], " 1.000");
}

struct LossStep {
    const char* what;
    DWORD received;
    DWORD lost;
    const char* lastSecond;
    const char* lastMinute;
    const char* sinceLogin;
};

// A loss is lost / (received + lost), over differences for the second and the minute and over the
// totals since login. At 148 and 7 the second has 48 received and 2 lost, 2 / 50 = 4.0; the minute
// has 98 and 2, giving 2.0; the login has 7 / 155 = 4.5. A second with no packet received shows
// 0.0 even when some were lost, yet its losses still count in the minute: 5 / 103 = 4.9.
TEST(StatisticsLogicTest, ReceiveLossOverASecondAMinuteAndSinceLogin) {
    const LossStep steps[] = {
        // The first losses after a loss-free start are not in the second or the minute.
        {"first counts", 50, 5, "0.0", "0.0", "9.1"},
        {"a clean second", 100, 5, "0.0", "0.0", "4.8"},
        {"lost counts only now", 148, 7, "4.0", "2.0", "4.5"},
        {"no packet, some lost", 148, 10, "0.0", "4.9", "6.3"},
        {"a clean second again", 248, 10, "0.0", "2.5", "3.9"},
    };
    CRecordingView view;
    CStatisticsLogic logic(view);
    logic.Reset();
    for (const LossStep& step : steps) {
        SCOPED_TRACE(step.what);
        logic.UpdateReceiveLoss(step.received, step.lost);
        const std::map<int, std::string> expected = {
            {IDC_STATS_RECEIVE_LOSS_SECOND, step.lastSecond},
            {IDC_STATS_RECEIVE_LOSS_MINUTE, step.lastMinute},
            {IDC_STATS_RECEIVE_LOSS_LOGIN, step.sinceLogin}};
        EXPECT_EQ(view.Take(), expected);
    }
}

// Sixty updates make the minute: the loss of the 2nd update leaves it at the 62nd.
TEST(StatisticsLogicTest, SendLossMinuteForgetsWhatIsOlderThanSixtyUpdates) {
    CRecordingView view;
    CStatisticsLogic logic(view);
    logic.Reset();
    DWORD received = 100;
    DWORD lost = 1;
    logic.UpdateSendLoss(received, lost);  // deltas 0: both counters start here
    received += 90;
    lost += 10;
    logic.UpdateSendLoss(received, lost);
    EXPECT_EQ(view.Take()[IDC_STATS_SEND_LOSS_MINUTE], "10.0");
    // These 59 loss-free updates fill the minute to sixty entries, the 2nd update to the 61st, so
    // the next one is the first to push an entry out.
    for (int update = 3; update <= 61; ++update) {
        received += 100;
        logic.UpdateSendLoss(received, lost);
    }
    // 90 + 59 * 100 received and 10 lost still in the minute.
    std::map<int, std::string> shown = view.Take();
    EXPECT_EQ(shown[IDC_STATS_SEND_LOSS_SECOND], "0.0");
    // 10 / (5990 + 10) is 0.17 percent, rounded to 0.2, so the old loss is still visible just
    // before it drops out.
    EXPECT_EQ(shown[IDC_STATS_SEND_LOSS_MINUTE], "0.2");
    EXPECT_EQ(shown.count(IDC_STATS_RECEIVE_LOSS_MINUTE), 0u);
    received += 100;
    logic.UpdateSendLoss(received, lost);
    EXPECT_EQ(view.Take()[IDC_STATS_SEND_LOSS_MINUTE], "0.0");
}

}  // namespace
