/*
 * Turns cumulative counters into rates and loss percentages by comparing each sample with the one
 * before. The public update calls pair one direction's stored state with three view setters, and
 * UpdateRates or UpdateLoss does the arithmetic for both directions. Each call moves that state
 * on, so "last second" and "last minute" hold only if a direction is updated once a second.
 */
#include "ui/dialogs/statistics_logic.h"

#include <cstdint>
#include <cstdio>

namespace {

// A counter seen at 0 has only just started (or the window has): it gives no delta yet.
DWORD Delta(DWORD now, DWORD previous) {
    // Unsigned subtraction stays right when a counter passes 2^32 between samples: 10 after
    // 4294967290 gives 16.
    return previous == 0 ? 0 : now - previous;
}

// part counts in the sum too: 5 lost beside 95 received give 5.0. Callers pass a nonzero other, so
// the divisor is not 0.
double Percent(DWORD part, DWORD other) {
    // In double, so that two large counts cannot wrap to a zero sum.
    return static_cast<double>(part) / (static_cast<double>(other) + part) * 100.0;
}

}  // namespace

std::string FormatKbps(int bytes) {
    // Bits as a 32-bit signed number, wrapping as the counters do rather than overflowing.
    const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes) * 8u);
    char text[32];
    std::snprintf(text, sizeof text, "%6.3f", bits / 1000.0);
    return text;
}

std::string FormatLossPercent(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", percent);
    return text;
}

// Sends nothing to the view, so its fields keep their texts. Loss has no first-sample flag: the
// next loss update does reach the view, with 0.0 for the last second and minute.
void CStatisticsLogic::Reset() {
    m_receiveRates = RateDirection{};
    m_sendRates = RateDirection{};
    m_receiveLoss = LossDirection{};
    m_sendLoss = LossDirection{};
}

void CStatisticsLogic::UpdateReceiveRates(DWORD beforeDecoding, DWORD afterDecoding,
                                          DWORD afterResampling) {
    UpdateRates(m_receiveRates, {beforeDecoding, afterDecoding, afterResampling},
                {&IStatisticsView::SetReceiveKbpsBeforeDecoding,
                 &IStatisticsView::SetReceiveKbpsAfterDecoding,
                 &IStatisticsView::SetReceiveKbpsAfterResampling});
}

void CStatisticsLogic::UpdateSendRates(DWORD beforeResampling, DWORD afterResampling,
                                       DWORD afterEncoding) {
    UpdateRates(
        m_sendRates, {beforeResampling, afterResampling, afterEncoding},
        {&IStatisticsView::SetSendKbpsBeforeResampling,
         &IStatisticsView::SetSendKbpsAfterResampling, &IStatisticsView::SetSendKbpsAfterEncoding});
}

void CStatisticsLogic::UpdateReceiveLoss(DWORD received, DWORD lost) {
    UpdateLoss(
        m_receiveLoss, received, lost,
        {&IStatisticsView::SetReceiveLossLastSecond, &IStatisticsView::SetReceiveLossLastMinute,
         &IStatisticsView::SetReceiveLossSinceLogin});
}

void CStatisticsLogic::UpdateSendLoss(DWORD received, DWORD lost) {
    UpdateLoss(m_sendLoss, received, lost,
               {&IStatisticsView::SetSendLossLastSecond, &IStatisticsView::SetSendLossLastMinute,
                &IStatisticsView::SetSendLossSinceLogin});
}

void CStatisticsLogic::UpdateRates(RateDirection& direction, const std::array<DWORD, 3>& counters,
                                   const RateSetters& setters) {
    std::array<DWORD, 3> deltas{};
    for (std::size_t i = 0; i < counters.size(); ++i) {
        deltas[i] = Delta(counters[i], direction.previous[i]);
    }
    direction.previous = counters;
    // Samples 0, 500, 1500 show nothing, then 0 because Delta has no baseline yet, then 1000
    // bytes.
    if (direction.firstSample) {
        direction.firstSample = false;
        return;
    }
    for (std::size_t i = 0; i < setters.size(); ++i) {
        (m_view.*setters[i])(static_cast<int>(deltas[i]));
    }
}

void CStatisticsLogic::UpdateLoss(LossDirection& direction, DWORD received, DWORD lost,
                                  const LossSetters& setters) {
    const DWORD receivedDelta = Delta(received, direction.previousReceived);
    const DWORD lostDelta = Delta(lost, direction.previousLost);
    direction.previousReceived = received;
    direction.previousLost = lost;

    const int at = direction.position;
    // This slot is the oldest of the ring. Its values leave the sums before the new ones overwrite
    // it, so each sum equals its array's total without adding up 60 entries.
    direction.sumReceived -= direction.received[at];
    direction.sumLost -= direction.lost[at];
    direction.received[at] = receivedDelta;
    direction.lost[at] = lostDelta;
    direction.sumReceived += receivedDelta;
    direction.sumLost += lostDelta;
    direction.position = (at + 1) % kLossWindowLength;

    // With nothing received the figure is 0.0, which keeps 0 / 0 out of Percent.
    const double lastSecond = receivedDelta != 0 ? Percent(lostDelta, receivedDelta) : 0.0;
    const double lastMinute =
        direction.sumReceived != 0 ? Percent(direction.sumLost, direction.sumReceived) : 0.0;
    // Uses the counters themselves, so the first update already reads 5.0 for 950 received and 50
    // lost, while the other two read 0.0.
    const double sinceLogin = received != 0 ? Percent(lost, received) : 0.0;
    (m_view.*setters[0])(lastSecond);
    (m_view.*setters[1])(lastMinute);
    (m_view.*setters[2])(sinceLogin);
}
