// What the statistics window shows of one interface: kbit/s at the six points of its
// audio path and the packet loss of both directions over the last second, the last
// minute and since login, worked out from the cumulative counters the client hands in
// once a second. No widgets: the window only shows the texts.
#pragma once

#include <array>
#include <string>

#include "platform/win32/types.h"

// The statistics window's value fields.
inline constexpr int IDC_STATS_DEVICE_NAME = 1035;
inline constexpr int IDC_STATS_SEND_BEFORE_RESAMPLING = 1031;
inline constexpr int IDC_STATS_SEND_AFTER_RESAMPLING = 1030;
inline constexpr int IDC_STATS_SEND_AFTER_ENCODING = 1029;
inline constexpr int IDC_STATS_RECEIVE_BEFORE_DECODING = 1027;
inline constexpr int IDC_STATS_RECEIVE_AFTER_DECODING = 1028;
inline constexpr int IDC_STATS_RECEIVE_AFTER_RESAMPLING = 1033;
inline constexpr int IDC_STATS_SEND_LOSS_SECOND = 1034;
inline constexpr int IDC_STATS_SEND_LOSS_MINUTE = 1036;
inline constexpr int IDC_STATS_SEND_LOSS_LOGIN = 1037;
inline constexpr int IDC_STATS_RECEIVE_LOSS_SECOND = 1038;
inline constexpr int IDC_STATS_RECEIVE_LOSS_MINUTE = 1039;
inline constexpr int IDC_STATS_RECEIVE_LOSS_LOGIN = 1040;

// Where the figures go: one field each. Rates are bytes in the last second, losses
// percentages.
class IStatisticsView {
public:
    virtual ~IStatisticsView() = default;
    virtual void SetReceiveKbpsBeforeDecoding(int bytes) = 0;
    virtual void SetReceiveKbpsAfterDecoding(int bytes) = 0;
    virtual void SetReceiveKbpsAfterResampling(int bytes) = 0;
    virtual void SetSendKbpsBeforeResampling(int bytes) = 0;
    virtual void SetSendKbpsAfterResampling(int bytes) = 0;
    virtual void SetSendKbpsAfterEncoding(int bytes) = 0;
    virtual void SetReceiveLossLastSecond(double percent) = 0;
    virtual void SetReceiveLossLastMinute(double percent) = 0;
    virtual void SetReceiveLossSinceLogin(double percent) = 0;
    virtual void SetSendLossLastSecond(double percent) = 0;
    virtual void SetSendLossLastMinute(double percent) = 0;
    virtual void SetSendLossSinceLogin(double percent) = 0;
};

// "%6.3f" of bytes * 8 / 1000: 1000 bytes read " 8.000".
std::string FormatKbps(int bytes);
// "%3.1f": 2.5 reads "2.5", 0 reads "0.0".
std::string FormatLossPercent(double percent);

class CStatisticsLogic {
public:
    // The loss window covers this many updates: a minute at one a second.
    static constexpr int kLossWindowLength = 60;

    explicit CStatisticsLogic(IStatisticsView& view) : m_view(view) {}

    // Back to a window that has seen nothing: the next rate update of each direction
    // only takes its counters.
    void Reset();
    void UpdateReceiveRates(DWORD beforeDecoding, DWORD afterDecoding, DWORD afterResampling);
    void UpdateSendRates(DWORD beforeResampling, DWORD afterResampling, DWORD afterEncoding);
    void UpdateReceiveLoss(DWORD received, DWORD lost);
    void UpdateSendLoss(DWORD received, DWORD lost);

private:
    struct RateDirection {
        bool firstSample = true;
        std::array<DWORD, 3> previous{};
    };
    struct LossDirection {
        DWORD previousReceived = 0;
        DWORD previousLost = 0;
        std::array<DWORD, kLossWindowLength> received{};
        std::array<DWORD, kLossWindowLength> lost{};
        DWORD sumReceived = 0;
        DWORD sumLost = 0;
        int position = 0;
    };

    using RateSetters = std::array<void (IStatisticsView::*)(int), 3>;
    using LossSetters = std::array<void (IStatisticsView::*)(double), 3>;
    void UpdateRates(RateDirection& direction, const std::array<DWORD, 3>& counters,
                     const RateSetters& setters);
    void UpdateLoss(LossDirection& direction, DWORD received, DWORD lost,
                    const LossSetters& setters);

    IStatisticsView& m_view;
    RateDirection m_receiveRates;
    RateDirection m_sendRates;
    LossDirection m_receiveLoss;
    LossDirection m_sendLoss;
};
